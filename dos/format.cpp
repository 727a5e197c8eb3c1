#include "dos/format.hpp"

#include <bit>
#include <cstdint>

namespace {

struct Conversion {
    bool left = false;  // '-': pad on the right
    int width = 0;
    int precision = 6;  // of %f, when none is given
};

// A converted value: sign, text, then zeros.
struct Field {
    char sign = 0;
    const char* text = "";
    std::size_t length = 0;
    int trailing_zeros = 0;
};

struct Output {
    Dos_Stream& stream;
    int count;
};

void Put(Output& out, const char* text, std::size_t length)
{
    Stream_Put(out.stream, text, length);
    out.count += static_cast<int>(length);
}

void Put_Repeated(Output& out, char c, int count)
{
    char block[16];
    for (char& b : block)
        b = c;
    for (; count > 0; count -= 16)
        Put(out, block, count < 16 ? static_cast<std::size_t>(count) : 16);
}

void Put_Field(Output& out, const Conversion& conv, const Field& field)
{
    int length = (field.sign != 0 ? 1 : 0) + static_cast<int>(field.length) + field.trailing_zeros;
    int pad = conv.width > length ? conv.width - length : 0;
    if (!conv.left)
        Put_Repeated(out, ' ', pad);
    if (field.sign != 0)
        Put(out, &field.sign, 1);
    Put(out, field.text, field.length);
    Put_Repeated(out, '0', field.trailing_zeros);
    if (conv.left)
        Put_Repeated(out, ' ', pad);
}

void Put_Text(Output& out, const Conversion& conv, const char* text)
{
    if (text == nullptr)
        text = "(null)";
    Field field;
    field.text = text;
    while (text[field.length] != '\0')
        ++field.length;
    Put_Field(out, conv, field);
}

// An unsigned number of up to 36 32-bit words, least significant first:
// room for a double's integer part (under 2^1024) and for its fraction
// (up to 1074 bits) times ten.
struct Big {
    std::uint32_t word[36] = {};
    int used = 0;  // words up to the most significant non-zero one
};

void Big_Set(Big& big, std::uint64_t value, int shift)
{
    big = Big{};
    int at = shift / 32;
    std::uint64_t low = value << (shift % 32);
    std::uint32_t high = shift % 32 == 0 ? 0 : static_cast<std::uint32_t>(value >> (64 - shift % 32));
    big.word[at] = static_cast<std::uint32_t>(low);
    big.word[at + 1] = static_cast<std::uint32_t>(low >> 32);
    big.word[at + 2] = high;
    big.used = at + 3;
    while (big.used > 0 && big.word[big.used - 1] == 0)
        --big.used;
}

void Big_Multiply(Big& big, std::uint32_t factor)
{
    std::uint64_t carry = 0;
    for (int i = 0; i < big.used; ++i) {
        carry += static_cast<std::uint64_t>(big.word[i]) * factor;
        big.word[i] = static_cast<std::uint32_t>(carry);
        carry >>= 32;
    }
    if (carry != 0)
        big.word[big.used++] = static_cast<std::uint32_t>(carry);
}

// Divides big by divisor and returns the remainder.
std::uint32_t Big_Divide(Big& big, std::uint32_t divisor)
{
    std::uint64_t remainder = 0;
    for (int i = big.used - 1; i >= 0; --i) {
        remainder = remainder << 32 | big.word[i];
        big.word[i] = static_cast<std::uint32_t>(remainder / divisor);
        remainder %= divisor;
    }
    while (big.used > 0 && big.word[big.used - 1] == 0)
        --big.used;
    return static_cast<std::uint32_t>(remainder);
}

bool Big_Bit(const Big& big, int bit)
{
    return (big.word[bit / 32] >> (bit % 32) & 1) != 0;
}

// Removes and returns the bits of big from bit upwards, which big (less than
// 16 times 2^bit) holds in the two words from bit's own.
std::uint32_t Big_Take_High(Big& big, int bit)
{
    int at = bit / 32;
    int shift = bit % 32;
    std::uint64_t pair = big.word[at] | static_cast<std::uint64_t>(big.word[at + 1]) << 32;
    big.word[at] &= (std::uint32_t{1} << shift) - 1;
    big.word[at + 1] = 0;
    if (big.used > at + 1)
        big.used = at + 1;
    while (big.used > 0 && big.word[big.used - 1] == 0)
        --big.used;
    return static_cast<std::uint32_t>(pair >> shift);
}

bool Big_Any_Below(const Big& big, int bit)
{
    for (int i = 0; i < bit; ++i)
        if (Big_Bit(big, i))
            return true;
    return false;
}

// The integer part's digits, most significant first, into text; returns how many.
std::size_t Integer_Digits(Big& integer, char* text)
{
    char reversed[320];
    std::size_t length = 0;
    do {
        std::uint32_t group = Big_Divide(integer, 1000000000);
        for (int i = 0; i < 9 && (integer.used != 0 || group != 0 || length == 0); ++i) {
            reversed[length++] = static_cast<char>('0' + group % 10);
            group /= 10;
        }
    } while (integer.used != 0);
    for (std::size_t i = 0; i < length; ++i)
        text[i] = reversed[length - 1 - i];
    return length;
}

// Adds one unit in the last place of the digits in text[0, length), which
// may hold a point; returns the new length (one more if a digit was added).
std::size_t Round_Up(char* text, std::size_t length)
{
    for (std::size_t i = length; i-- > 0;) {
        if (text[i] == '.')
            continue;
        if (text[i] != '9') {
            ++text[i];
            return length;
        }
        text[i] = '0';
    }
    for (std::size_t i = length; i > 0; --i)
        text[i] = text[i - 1];
    text[0] = '1';
    return length + 1;
}

// value with conv.precision decimals, correctly rounded (a tie to even), as
// the C library prints it.
void Put_Double(Output& out, const Conversion& conv, double value)
{
    auto bits = std::bit_cast<std::uint64_t>(value);
    Field field;
    field.sign = bits >> 63 != 0 ? '-' : 0;
    int biased = static_cast<int>(bits >> 52 & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0x7FF) {
        field.text = mantissa != 0 ? "nan" : "inf";
        field.length = 3;
        Put_Field(out, conv, field);
        return;
    }
    if (biased != 0)
        mantissa |= std::uint64_t{1} << 52;
    int exponent = (biased != 0 ? biased : 1) - 1075;  // value = mantissa * 2^exponent
    int fraction_bits = exponent < 0 ? -exponent : 0;
    int precision = conv.precision;

    Big integer, fraction;
    if (exponent >= 0)
        Big_Set(integer, mantissa, exponent);
    else if (fraction_bits < 64)
        Big_Set(integer, mantissa >> fraction_bits, 0);
    if (fraction_bits > 0)
        Big_Set(fraction, fraction_bits < 64 ? mantissa & ((std::uint64_t{1} << fraction_bits) - 1) : mantissa,
                0);

    char text[320 + 1 + 1074 + 1];
    std::size_t length = Integer_Digits(integer, text);
    if (precision > 0)
        text[length++] = '.';
    // The fraction's exact expansion has fraction_bits digits; the rest are zeros.
    int exact = precision < fraction_bits ? precision : fraction_bits;
    for (int i = 0; i < exact; ++i) {
        Big_Multiply(fraction, 10);
        text[length++] = static_cast<char>('0' + Big_Take_High(fraction, fraction_bits));
    }
    // The rest is compared with half a unit in the last place; a tie goes to even.
    if (exact < fraction_bits && Big_Bit(fraction, fraction_bits - 1)) {
        bool tie = !Big_Any_Below(fraction, fraction_bits - 1);
        char last = text[length - 1] == '.' ? text[length - 2] : text[length - 1];
        if (!tie || (last - '0') % 2 == 1)
            length = Round_Up(text, length);
    }
    field.text = text;
    field.length = length;
    field.trailing_zeros = precision - exact;
    Put_Field(out, conv, field);
}

int Read_Digits(const char*& at)
{
    int value = 0;
    for (; *at >= '0' && *at <= '9'; ++at)
        value = value * 10 + (*at - '0');
    return value;
}

// Reads the flag, width and precision after a '%', a width of '*' from the
// arguments (the report pads a name by its columns so); returns where the
// letter stands.
const char* Read_Conversion(const char* at, Conversion& conv, std::va_list& args)
{
    for (; *at == '-'; ++at)
        conv.left = true;
    if (*at == '*') {
        conv.width = va_arg(args, int);
        ++at;
        if (conv.width < 0) {
            conv.left = true;
            conv.width = -conv.width;
        }
    } else {
        conv.width = Read_Digits(at);
    }
    if (*at == '.')
        conv.precision = Read_Digits(++at);
    return at;
}

// Converts one argument by the conversion at `at`; returns what follows it,
// or nullptr for a conversion this formatter does not know.
const char* Convert(Output& out, const char* at, const Conversion& conv, std::va_list& args)
{
    switch (*at) {
    case 's':
        Put_Text(out, conv, va_arg(args, const char*));
        break;
    case 'f':
        Put_Double(out, conv, va_arg(args, double));
        break;
    case '%':
        Put(out, "%", 1);
        break;
    default:
        return nullptr;
    }
    return at + 1;
}

}  // namespace

int Format_Text(Dos_Stream& stream, const char* format, std::va_list args)
{
    Output out{stream, 0};
    std::va_list rest;
    va_copy(rest, args);
    while (*format != '\0') {
        const char* percent = format;
        while (*percent != '\0' && *percent != '%')
            ++percent;
        Put(out, format, static_cast<std::size_t>(percent - format));
        if (*percent == '\0')
            break;
        Conversion conv;
        const char* conversion = Read_Conversion(percent + 1, conv, rest);
        format = Convert(out, conversion, conv, rest);
        if (format == nullptr) {  // shown as written
            Put(out, percent, static_cast<std::size_t>(conversion - percent));
            format = conversion;
        }
    }
    va_end(rest);
    return out.count;
}
