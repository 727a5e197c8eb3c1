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
