// The table of character widths against the C library's wcwidth under
// C.UTF-8, for every code point both give a width.
#include "term/char_widths.hpp"

#include <gtest/gtest.h>
#include <locale.h>
#include <sstream>
#include <wchar.h>

TEST(CharWidths, AreTheCLibrarysUnderCUtf8)
{
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (utf8 == locale_t{})
        GTEST_SKIP() << "no C.UTF-8 locale to compare with";
    locale_t previous = uselocale(utf8);
    std::ostringstream differences;
    unsigned compared = 0, differing = 0;
    // U+0000 is 0 to the C library, which ends a string there; a name
    // cannot hold it, and the table counts it as the control it is.
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        int expected = wcwidth(static_cast<wchar_t>(c));
        if (expected < 0)
            continue;
        ++compared;
        if (int columns = Char_Columns(c); columns != expected && ++differing <= 20)
            differences << std::hex << " U+" << static_cast<unsigned>(c) << ": " << columns
                        << " not " << expected;
    }
    uselocale(previous);
    freelocale(utf8);
    EXPECT_EQ(differing, 0u) << differences.str();
    EXPECT_GT(compared, 250000u);
}
