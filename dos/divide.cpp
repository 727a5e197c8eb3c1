// The 64-bit division the compiler calls for on a 32-bit target. Plain C++,
// so that a native test can check it against the processor's own division.
#include <cstdint>

namespace {

// n / d by shifting and subtracting, with the remainder; d is not zero.
std::uint64_t Divide(std::uint64_t n, std::uint64_t d, std::uint64_t& remainder)
{
    if (n >> 32 == 0 && d >> 32 == 0) {
        auto n32 = static_cast<std::uint32_t>(n), d32 = static_cast<std::uint32_t>(d);
        remainder = n32 % d32;
        return n32 / d32;
    }
    std::uint64_t quotient = 0;
    std::uint64_t rest = 0;
    for (int bit = 63; bit >= 0; --bit) {
        rest = rest << 1 | (n >> bit & 1);
        if (rest >= d) {
            rest -= d;
            quotient |= std::uint64_t{1} << bit;
        }
    }
    remainder = rest;
    return quotient;
}

std::uint64_t Magnitude(std::int64_t value)
{
    return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

}  // namespace

extern "C" {

std::uint64_t __udivdi3(std::uint64_t n, std::uint64_t d)
{
    std::uint64_t remainder;
    return Divide(n, d, remainder);
}

std::uint64_t __umoddi3(std::uint64_t n, std::uint64_t d)
{
    std::uint64_t remainder;
    Divide(n, d, remainder);
    return remainder;
}

// Both at once, the remainder stored where remainder points unless that is null.
std::uint64_t __udivmoddi4(std::uint64_t n, std::uint64_t d, std::uint64_t* remainder)
{
    std::uint64_t rest;
    std::uint64_t quotient = Divide(n, d, rest);
    if (remainder != nullptr)
        *remainder = rest;
    return quotient;
}

// The quotient is truncated towards zero; the remainder takes n's sign.
std::int64_t __divdi3(std::int64_t n, std::int64_t d)
{
    std::uint64_t remainder;
    std::uint64_t quotient = Divide(Magnitude(n), Magnitude(d), remainder);
    return static_cast<std::int64_t>((n < 0) != (d < 0) ? 0 - quotient : quotient);
}

std::int64_t __moddi3(std::int64_t n, std::int64_t d)
{
    std::uint64_t remainder;
    Divide(Magnitude(n), Magnitude(d), remainder);
    return static_cast<std::int64_t>(n < 0 ? 0 - remainder : remainder);
}

}
