#include "term/names.hpp"
#include "scan/notice.hpp"
#include "scan/run_state.hpp"

#include <gtest/gtest.h>

// These tests link no binding: the separator of paths is each case's own.
char separator = '/';
char path_separator()
{
    return separator;
}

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
        {"csi\x9b" "31m", "csi?31m"},                        // the 8-bit CSI as a lone byte
        {"\x80\x9f\xa0\xff", "??\xa0\xff"},                  // C1 bytes outside UTF-8 only
        {"\xe6\x97", "\xe6?"},                               // cut short, 0x97 is a C1 byte
        {"caf\xe9 \xc2", "caf\xe9 \xc2"},                    // Latin-1 and a lone lead: kept
        {"nbsp\xc2\xa0\xc3\xa9", "nbsp\xc2\xa0\xc3\xa9"},    // U+00A0 and é stay
        {"\xe6\x97\xa5\xf0\x9f\x98\x80", "\xe6\x97\xa5\xf0\x9f\x98\x80"},
        {"abc\xe2\x80\xaetxt.exe", "abc?txt.exe"},           // U+202E, right-to-left override
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "????"}, // U+202A-U+202D
        {"\xe2\x81\xa6\xe2\x81\xa9", "??"},                  // U+2066 and U+2069, the isolates
        {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "???"},         // LRM, RLM and the Arabic letter mark
        // Their neighbours stay: U+200D, U+2029, U+202F, U+2065, U+206A.
        {"\xe2\x80\x8d\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
         "\xe2\x80\x8d\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Safe_Name(c.name), c.safe) << c.name;
        EXPECT_EQ(Has_Controls(c.name), c.safe != c.name) << c.name;
    }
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
        {"\xef\xbc\xa1\xef\xbd\x81", 4},                // fullwidth Ａａ
        {"\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab", 2},    // 한 as conjoining jamo
        {"a\xc2\xad" "b", 3},                           // a soft hyphen shows
        {"a\xe2\x80\x8b\xe2\x80\xae" "b", 2},           // zero-width space, an override
        {"\xcd\xb8", 1},                                // U+0378, unassigned
    };
    for (const auto& c : cases)
        EXPECT_EQ(Name_Columns(c.name), c.columns) << c.name;
}

TEST(Names, ShowPathsBelowTheStartDirectoryRelativeToIt)
{
    const struct {
        char separator;
        const char* start_dir;
        const char* path;
        const char* shown;
    } cases[] = {
        {'/', "/home/ann", "/home/ann/src/lib", "src/lib"},
        {'/', "/home/ann", "/home/ann", "/home/ann"},
        {'/', "/home/ann", "/home/anna/x", "/home/anna/x"},
        {'/', "/", "/usr/share", "usr/share"},
        {'/', "/tmp", "/tmp/\x1b[2Jx", "?[2Jx"},
        {'/', "/a\\b", "/a\\b/c", "c"},
        {'\\', "C:\\WORK", "C:\\WORK\\SRC", "SRC"},
        {'\\', "C:\\", "C:\\SRC", "SRC"},
        {'\\', "C:\\WORK", "C:\\WORK/SRC", "C:\\WORK/SRC"},
        {'\\', "\\\\server\\share", "\\\\server\\share\\dir", "dir"},
    };
    for (const auto& c : cases) {
        separator = c.separator;
        run.start_dir = c.start_dir;
        EXPECT_EQ(Shown_Path(c.path), c.shown) << c.path;
    }
}

TEST(Names, CutLongPathsAtASeparator)
{
    const std::string sixty(60, 'd');
    const struct {
        char separator;
        std::string shown;
        std::string cut;
    } cases[] = {
        {'/', sixty, sixty},
        {'/', "chain/" + sixty + "/f", "chain/..."},
        {'/', "a/b/c/" + sixty, "a/b/c/..."},
        {'/', sixty + "/x", sixty + "/..."},
        {'/', sixty + "d", sixty + "..."},
        {'/', std::string(59, 'd') + "\xc3\xa9" + "dd", std::string(59, 'd') + "..."},
        {'/', "a\\b\\" + sixty, "a\\b\\" + std::string(56, 'd') + "..."},
        {'\\', "a\\b\\" + sixty, "a\\b\\..."},
    };
    for (const auto& c : cases) {
        separator = c.separator;
        EXPECT_EQ(Cut_Path(c.shown), c.cut) << c.shown;
    }
}
