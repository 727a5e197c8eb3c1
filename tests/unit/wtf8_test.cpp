// The Windows binding's names in bytes: every string of UTF-16 units, paired
// or not, comes back from its WTF-8 as it was, and bytes that are not WTF-8
// are refused.
#include "fs/wtf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Bytes_Of(const std::u16string& units)
{
    std::string bytes(3 * units.size(), '\0');
    std::size_t written = To_Wtf8(units.data(), units.size(), bytes.data(), bytes.size());
    EXPECT_NE(written, wtf8_fails);
    bytes.resize(written == wtf8_fails ? 0 : written);
    return bytes;
}

std::u16string Units_Of(const std::string& bytes, std::size_t& written)
{
    std::u16string units(bytes.size(), u'\0');
    written = From_Wtf8(bytes.data(), bytes.size(), units.data(), units.size());
    units.resize(written == wtf8_fails ? 0 : written);
    return units;
}

TEST(Wtf8, UnitsComeBackAsTheyWere)
{
    struct Case {
        std::u16string units;
        std::string bytes;
    } cases[] = {
        {u"", ""},
        {u"plain", "plain"},
        {u"caf\u00e9", "caf\xc3\xa9"},
        {u"\u65e5\u672c", "\xe6\x97\xa5\xe6\x9c\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},                   // a pair: one character
        {u"\uFFFD", "\xef\xbf\xbd"},
        {std::u16string(1, u'\xD800'), "\xed\xa0\x80"},          // a high surrogate alone
        {u"a" + std::u16string(1, u'\xDFFF') + u"b", "a\xed\xbf\xbf" "b"},
        {std::u16string{u'\xDC00', u'\xD800'}, "\xed\xb0\x80\xed\xa0\x80"},  // the wrong order
        {u"x" + std::u16string(1, u'\xDBFF'), "x\xed\xaf\xbf"},  // a pair cut short
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bytes_Of(c.units), c.bytes);
        std::size_t written;
        EXPECT_EQ(Units_Of(c.bytes, written), c.units);
        EXPECT_EQ(written, c.units.size());
        EXPECT_EQ(From_Wtf8(c.bytes.data(), c.bytes.size(), static_cast<char16_t*>(nullptr),
                            wtf8_fails),
                  c.units.size());
    }
}

TEST(Wtf8, RefusesWhatIsNotWtf8)
{
    const std::string refused[] = {
        "\x80",                  // a continuation byte with no lead
        "\xc3",                  // cut short
        "\xe6\x97",              // cut short
        "\xc3(",                 // a lead without its continuation
        "\xc0\xaf",              // overlong
        "\xe0\x80\xaf",          // overlong
        "\xf0\x8f\xbf\xbf",      // overlong
        "\xf4\x90\x80\x80",      // past U+10FFFF
        "\xff",
        "ok\xfe",
    };
    for (const std::string& bytes : refused) {
        std::size_t written;
        Units_Of(bytes, written);
        EXPECT_EQ(written, wtf8_fails) << bytes;
    }
}

TEST(Wtf8, FailsRatherThanCut)
{
    std::u16string units = u"ab\u00e9\U0001F600";  // 1 + 1 + 2 + 4 bytes
    char bytes[8];
    EXPECT_EQ(To_Wtf8(units.data(), units.size(), bytes, 8), 8u);
    EXPECT_EQ(To_Wtf8(units.data(), units.size(), bytes, 7), wtf8_fails);
    char16_t back[5];
    EXPECT_EQ(From_Wtf8(bytes, 8, back, 5), 5u);
    EXPECT_EQ(From_Wtf8(bytes, 8, back, 4), wtf8_fails);  // the pair needs two
}

}  // namespace
