/*
 * Checks the exact text that numbers turn into, once with commas between groups of three digits
 * and once in binary units. Both tests walk a table of value and text and name the failing value,
 * so one wrong case does not hide those after it.
 */
#include "report/report.hpp"

#include <gtest/gtest.h>

TEST(FormatNumber, GroupsDigitsInThreesFromTheRight)
{
    const struct {
        std::uint64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {123456, "123,456"},
        {999999, "999,999"},
        {1000000, "1,000,000"},
        {1234567, "1,234,567"},
        {1000000000, "1,000,000,000"},
        {4294967295, "4,294,967,295"},
        {4294967296, "4,294,967,296"},
        {999999999999999999, "999,999,999,999,999,999"},
        {18446744073709551615u, "18,446,744,073,709,551,615"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(Format_Number(c.value).text, c.text) << "value " << c.value;
}

TEST(FormatBinary, GivesBytesInBinaryUnitsToATenth)
{
    // Below 1024 the count is whole and has no decimal; from there one decimal is shown even when
    // it is zero, so 1536 / 1024 gives 1.5 KiB and 1024 gives 1.0 KiB.
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1, "1 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {1048524, "1023.9 KiB"},             // the last that rounds below 1024
        {1048525, "1.0 MiB"},                // 1023.95 KiB would show as 1024.0
        {4831838208, "4.5 GiB"},
        {1099511627776, "1.0 TiB"},
        {1152921504606846976, "1.0 EiB"},
        {18446744073709551615u, "16.0 EiB"},  // no unit past the largest
    };
    for (const auto& c : cases)
        EXPECT_STREQ(Format_Binary(c.bytes).text, c.text) << "bytes " << c.bytes;
}
