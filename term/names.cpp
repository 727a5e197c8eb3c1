#include "term/names.hpp"

#include "term/char_widths.hpp"

namespace {

bool Continues(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence of two bytes or more at text[at],
// its character in c; 0 for an ASCII byte or one that begins no valid
// sequence (overlong forms, surrogates and characters past U+10FFFF are
// not valid).
std::size_t Sequence_At(const std::string& text, std::size_t at, char32_t& c)
{
    auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || text.size() - at < length)
        return 0;
    c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        auto next = static_cast<unsigned char>(text[at + i]);
        if (!Continues(next))
            return 0;
        c = c << 6 | (next & 0x3F);
    }
    constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return 0;
    return length;
}

// The C0 and C1 controls and DEL, and the bidirectional controls (Unicode's
// Bidi_Control), which reorder what a person reads around them.
bool Is_Control(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Whether the byte or UTF-8 character at name[at] is a control character;
// length is how many bytes it takes. A byte outside UTF-8 stands for
// itself, as a terminal in 8-bit mode takes it: 0x9B there begins an
// escape sequence.
bool Control_At(const std::string& name, std::size_t at, std::size_t& length)
{
    char32_t c = 0;
    length = Sequence_At(name, at, c);
    if (length == 0) {
        c = static_cast<unsigned char>(name[at]);
        length = 1;
    }
    return Is_Control(c);
}

}  // namespace

bool Has_Controls(const std::string& name)
{
    std::size_t length;
    for (std::size_t at = 0; at < name.size(); at += length)
        if (Control_At(name, at, length))
            return true;
    return false;
}

std::string Safe_Name(const std::string& name)
{
    std::string safe;
    std::size_t length;
    for (std::size_t at = 0; at < name.size(); at += length) {
        if (Control_At(name, at, length))
            safe += '?';
        else
            safe.append(name, at, length);
    }
    return safe;
}

std::size_t Name_Columns(const std::string& name)
{
    std::size_t columns = 0;
    for (std::size_t at = 0; at < name.size();) {
        char32_t c = 0;
        std::size_t length = Sequence_At(name, at, c);
        int width = length == 0 ? -1 : Char_Columns(c);
        if (length == 0)
            length = 1;
        columns += width < 0 ? length : static_cast<std::size_t>(width);
        at += length;
    }
    return columns;
}

int Padding(const std::string& name, std::size_t width)
{
    std::size_t columns = Name_Columns(name);
    return columns >= width ? 0 : static_cast<int>(width - columns);
}

std::size_t Character_Start(const std::string& text, std::size_t at)
{
    while (at > 0 && at < text.size() && Continues(static_cast<unsigned char>(text[at])))
        --at;
    return at;
}
