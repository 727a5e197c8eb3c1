#include "term/names.hpp"
#include "scan/notice.hpp"
#include "scan/run_state.hpp"

#include <gtest/gtest.h>

TEST(Names, ShowControlCharactersAsQuestionMarks)
{
    const struct {
        std::string name;
        std::string safe;
    } cases[] = {
        {"plain name", "plain name"},
        {"\x1b[31mred", "?[31mred"},
        {"new\nline\ttab\rcr", "new?line?tab?cr"},
        {std::string("nul\0byte", 8), "nul?byte"},
        {"del\x7f", "del?"},
        {"csi\xc2\x9b" "31m", "csi?31m"},                   // U+009B, a C1 control
        {"\xc2\x80\xc2\x9f", "??"},                          // the first and last C1 control
        {"nbsp\xc2\xa0\xc3\xa9", "nbsp\xc2\xa0\xc3\xa9"},    // U+00A0 and é stay
        {"lone\x9b and \xc2", "lone\x9b and \xc2"},          // not UTF-8: kept
        {"\xe6\x97\xa5\xf0\x9f\x98\x80", "\xe6\x97\xa5\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Safe_Name(c.name), c.safe) << c.name;
}

TEST(Names, CountColumnsOfValidUtf8AndBytesOfTheRest)
{
    const struct {
        const char* name;
        std::size_t columns;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"a\nb", 3},                                    // a control, one column as before
        {"\xc3\x80\xc3\x80\xc3\x80", 3},                // ÀÀÀ precomposed
        {"e\xcc\x81" "cole", 5},                        // école with a combining accent
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 6},    // 日本語
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 4},        // two emoji
        {"caf\xe9", 4},                                 // Latin-1, not UTF-8
        {"\xc0\xaf", 2},                                // an overlong "/"
        {"\xed\xa0\x80", 3},                            // a surrogate
        {"\xe6\x97", 2},                                // a sequence cut short
    };
    for (const auto& c : cases)
        EXPECT_EQ(Name_Columns(c.name), c.columns) << c.name;
}

TEST(Names, ShowPathsBelowTheStartDirectoryRelativeToIt)
{
    const struct {
        const char* start_dir;
        const char* path;
        const char* shown;
    } cases[] = {
        {"/home/ann", "/home/ann/src/lib", "src/lib"},
        {"/home/ann", "/home/ann", "/home/ann"},
        {"/home/ann", "/home/anna/x", "/home/anna/x"},
        {"/", "/usr/share", "usr/share"},
        {"/tmp", "/tmp/\x1b[2Jx", "?[2Jx"},
        {"C:\\WORK", "C:\\WORK\\SRC", "SRC"},
        {"C:\\", "C:\\SRC", "SRC"},
    };
    for (const auto& c : cases) {
        run.start_dir = c.start_dir;
        EXPECT_EQ(Shown_Path(c.path), c.shown) << c.path;
    }
}

TEST(Names, CutLongPathsAtASeparator)
{
    run.start_dir = "/";
    const std::string sixty(60, 'd');
    const struct {
        std::string shown;
        std::string cut;
    } cases[] = {
        {sixty, sixty},
        {"chain/" + sixty + "/f", "chain/..."},
        {"a/b/c/" + sixty, "a/b/c/..."},
        {sixty + "/x", sixty + "/..."},
        {sixty + "d", sixty + "..."},
        {std::string(59, 'd') + "\xc3\xa9" + "dd", std::string(59, 'd') + "..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Cut_Path(c.shown), c.cut) << c.shown;
}
