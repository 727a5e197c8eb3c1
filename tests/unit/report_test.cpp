/*
 * Compares the printed usage table, byte for byte, with text written out by hand. Most tests go
 * through one helper, which adds up the grand total, captures stdout and calls the head, row and
 * end printers in that order; the message for an empty result is captured on its own. Blanks in
 * the expected text are part of the check, so a change to a column width has to be carried into
 * these strings.
 */
#include "report/report.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Holds only a pointer to the name, so the string behind it must outlive the call to Report_Of.
struct Dir {
    const char* name;
    std::uint64_t total;
};

// Prints the table of a finished run, as the scanner hands it in, and
// returns what it wrote.
std::string Report_Of(const char* start_dir, std::uint64_t files_total, std::vector<Dir> dirs)
{
    // The grand total is needed before the first line is printed, since each row's share is taken
    // from it. The start directory's own files count towards it, and the tables here all keep it
    // above zero.
    std::uint64_t grand_total = files_total;
    for (const Dir& dir : dirs)
        grand_total += dir.total;
    // Capturing has to start before the first print and be ended by GetCapturedStdout, because
    // googletest allows only one capture of stdout at a time.
    testing::internal::CaptureStdout();
    Print_Table_Head(start_dir, files_total, grand_total);
    for (const Dir& dir : dirs)
        Print_Table_Row(dir.name, dir.total, grand_total);
    Print_Table_End(grand_total);
    return testing::internal::GetCapturedStdout();
}

// Starts with an empty line. The tests wrap it in std::string because two character arrays cannot
// be joined with +.
const char header[] =
    "\n"
    "Directory               Total Usage  % Usage\n"
    "---------               -----------  -------\n";

}  // namespace

TEST(Report, PrintsTheExampleTable)
{
    // The total is 1234 + 56789 + 0 + 1048576 + 4096 = 1110695, so SRC has 56789 / 1110695 =
    // 5.11%. The last name is over twelve characters and gets a line to itself, with its figures
    // below.
    EXPECT_EQ(Report_Of("C:\\WORK", 1234,
                        {{"SRC", 56789},
                         {"DOCS", 0},
                         {"PROJECTS.OLD", 1048576},
                         {"Long Directory Name", 4096}}),
              std::string(header) +
                  "C:\\WORK                       1,234    0.11%\n"
                  " SRC                         56,789    5.11%\n"
                  " DOCS                             0    0.00%\n"
                  " PROJECTS.OLD             1,048,576   94.41%\n"
                  " Long Directory Name\n"
                  "                              4,096    0.37%\n"
                  "                        -----------\n"
                  "TOTAL:                    1,110,695\n");
}

TEST(Report, SwitchesToTheLongFormPastTwelveCharacters)
{
    // The start directory has no leading blank in the short form but gains one in the long form.
    // Twelve characters still fit and thirteen do not, for both kinds of row. One byte on each
    // side makes every share 50.00%.
    const struct {
        const char* start_dir;
        const char* dir;
        const char* rows;
    } cases[] = {
        {"/", "abcdefghijkl",
         "/                                 1   50.00%\n"
         " abcdefghijkl                     1   50.00%\n"},
        {"/abcdefghijk", "abcdefghijklm",
         "/abcdefghijk                      1   50.00%\n"
         " abcdefghijklm\n"
         "                                  1   50.00%\n"},
        {"/abcdefghijkl", "a",
         " /abcdefghijkl\n"
         "                                  1   50.00%\n"
         " a                                1   50.00%\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Report_Of(c.start_dir, 1, {{c.dir, 1}}),
                  std::string(header) + c.rows +
                      "                        -----------\n"
                      "TOTAL:                            2\n")
            << "start " << c.start_dir << ", dir " << c.dir;
}

TEST(Report, GivesAllToTheStartDirectoryWhenItHasNoSubdirectories)
{
    // With no rows the grand total equals the start directory's files, here a figure past 32 bits.
    // A share of 100.00% is one character longer than the others and moves the percent sign one
    // column right.
    EXPECT_EQ(Report_Of("C:\\", 5000000000, {}),
              std::string(header) +
                  "C:\\                   5,000,000,000   100.00%\n"
                  "                        -----------\n"
                  "TOTAL:                5,000,000,000\n");
}

// Up to 21 characters a figure still ends in column 35; a wider one pushes
// the share right, one blank after the name.
TEST(Report, KeepsWideFiguresInColumn35)
{
    // The figure of 10^16 has 22 characters with its commas, so its row ends in column 36: 1 + 12
    // + 1 + 22. The total is just as wide but still ends in column 35, as "TOTAL:" leaves it 29
    // columns.
    EXPECT_EQ(Report_Of("/", 0,
                        {{"a", 999999999999999},
                         {"b", 1000000000000000},
                         {"c", 9999999999999999},
                         {"abcdefghijkl", 10000000000000000}}),
              std::string(header) +
                  "/                                 0    0.00%\n"
                  " a              999,999,999,999,999    4.55%\n"
                  " b            1,000,000,000,000,000    4.55%\n"
                  " c            9,999,999,999,999,999   45.45%\n"
                  " abcdefghijkl 10,000,000,000,000,000   45.45%\n"
                  "                        -----------\n"
                  "TOTAL:       21,999,999,999,999,998\n");
}

TEST(Report, PrintsZeroRowsAndNamesAsTheyAre)
{
    // A name holding printf conversions must come out as plain text, and a directory of zero bytes
    // still gets its row.
    EXPECT_EQ(Report_Of("/tmp", 0, {{"%n%s", 10}, {"empty", 0}}),
              std::string(header) +
                  "/tmp                              0    0.00%\n"
                  " %n%s                            10   100.00%\n"
                  " empty                            0    0.00%\n"
                  "                        -----------\n"
                  "TOTAL:                           10\n");
}

TEST(Report, SaysWhenNothingWasFound)
{
    // This message comes without the table's header or total, so it is captured directly and not
    // through Report_Of.
    testing::internal::CaptureStdout();
    Print_No_Usage("/tmp/empty");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n No Disk Usage under: /tmp/empty\n");
}

// Names are measured in the columns a terminal gives them, so that every
// figure ends in column 35: a name of up to twelve columns is padded to
// twelve, a wider one takes the long form, whatever its bytes.
TEST(Report, MeasuresNamesInColumns)
{
    const std::string a_grave = "\xc3\x80";                          // À, precomposed
    const std::string e_acute = "e\xcc\x81";                         // é, e and a combining accent
    const std::string nihongo = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";  // 日本語, 6 columns
    const std::string grin = "\xf0\x9f\x98\x80";                     // an emoji, 2 columns
    auto times = [](const std::string& text, int count) {
        std::string all;
        while (count-- > 0)
            all += text;
        return all;
    };
    const std::string figure = "                     1   50.00%\n";  // one blank, then %21s
    // The padding is spelled out, not computed, so that the test does not lean on the measuring it
    // checks. It is twelve less the name's columns: "abc" gets 9 blanks, three emoji of 2 columns
    // each get 6.
    const struct {
        std::string name;
        const char* padding;
    } short_names[] = {
        {"abc", "         "},
        {"abcdefghijkl", ""},
        {times(a_grave, 6), "      "},        // 6 columns in 12 bytes
        {times(a_grave, 6) + "a", "     "},  // 7 columns in 13 bytes
        {e_acute + "cole", "       "},
        {nihongo, "      "},
        {times(grin, 3), "      "},
        {"caf\xe9", "        "},             // not UTF-8: a byte a column
        {times(e_acute, 12), ""},            // 12 columns in 36 bytes
        {nihongo + nihongo, ""},
    };
    for (const auto& c : short_names)
        EXPECT_EQ(Report_Of("/", 1, {{c.name.c_str(), 1}}),
                  std::string(header) + "/                                 1   50.00%\n" + " " +
                      c.name + c.padding + figure +
                      "                        -----------\n"
                      "TOTAL:                            2\n")
            << c.name;

    const std::string thirteen = nihongo + nihongo + "a";
    // Six bytes are two whole characters of three bytes, so the name has 1 + 6 + 4 = 11 columns in
    // 16 bytes. It stays in the short form, while the directory's 6 + 6 + 1 = 13 columns need the
    // long one.
    const std::string eleven = "/" + nihongo + nihongo.substr(0, 6);  // "/日本語日本"
    EXPECT_EQ(Report_Of(eleven.c_str(), 1, {{thirteen.c_str(), 1}}),
              std::string(header) + eleven + "                       1   50.00%\n" + " " + thirteen +
                  "\n"
                  "                                  1   50.00%\n"
                  "                        -----------\n"
                  "TOTAL:                            2\n");
    // The same wide name as start directory takes the long form too, with the leading blank.
    EXPECT_EQ(Report_Of(thirteen.c_str(), 1, {}),
              std::string(header) + " " + thirteen +
                  "\n"
                  "                                  1   100.00%\n"
                  "                        -----------\n"
                  "TOTAL:                            1\n");
}
