// Names and paths as Windows holds them, in UTF-16 units that need not pair
// up, and as the rest of the program holds them, in bytes. The bytes are
// WTF-8: UTF-8 wherever the units are valid UTF-16, and an unpaired
// surrogate in the three-byte form UTF-8 leaves unused, so that every string
// of units comes back from its bytes as it was and can be searched again.
// Shared by the Windows binding and its tests; Unit is any 16-bit type.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t wtf8_fails = static_cast<std::size_t>(-1);

// Writes units[0, count) as WTF-8 into bytes (room of them), unterminated;
// returns how many it wrote, or wtf8_fails when they do not fit.
template <typename Unit>
std::size_t To_Wtf8(const Unit* units, std::size_t count, char* bytes, std::size_t room)
{
    std::size_t written = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t c = static_cast<std::uint16_t>(units[i]);
        bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < count &&
                    static_cast<std::uint16_t>(units[i + 1]) >= 0xDC00 &&
                    static_cast<std::uint16_t>(units[i + 1]) < 0xE000;
        if (pair)
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint16_t>(units[++i]) - 0xDC00);
        std::size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (room - written < length)
            return wtf8_fails;
        char* out = bytes + written;
        if (length == 1) {
            out[0] = static_cast<char>(c);
        } else {
            for (std::size_t k = length - 1; k > 0; --k, c >>= 6)
                out[k] = static_cast<char>(0x80 | (c & 0x3F));
            constexpr unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
            out[0] = static_cast<char>(lead[length] | c);
        }
        written += length;
    }
    return written;
}

// Reads one character of WTF-8 from bytes[at, length) into c; returns its
// length in bytes, or 0 where no WTF-8 character starts there (a stray or
// missing continuation byte, an overlong form, past U+10FFFF).
inline std::size_t Read_Wtf8_Character(const char* bytes, std::size_t length, std::size_t at,
                                       std::uint32_t& c)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[at + k]); };
    unsigned char first = byte(0);
    std::size_t size = first < 0x80 ? 1 : first < 0xC2 ? 0 : first < 0xE0 ? 2 : first < 0xF0 ? 3
                       : first < 0xF5 ? 4 : 0;
    if (size == 0 || length - at < size)
        return 0;
    constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    c = size == 1 ? first : first & (0x7F >> size);
    for (std::size_t k = 1; k < size; ++k) {
        if ((byte(k) & 0xC0) != 0x80)
            return 0;
        c = c << 6 | (byte(k) & 0x3F);
    }
    return c < smallest[size] || c > 0x10FFFF ? 0 : size;
}

// Writes WTF-8 bytes[0, length) as units into units (room of them),
// unterminated; returns how many it wrote, or wtf8_fails when they are not
// WTF-8 or do not fit. With units null, only counts them.
template <typename Unit>
std::size_t From_Wtf8(const char* bytes, std::size_t length, Unit* units, std::size_t room)
{
    std::size_t written = 0;
    for (std::size_t at = 0; at < length;) {
        std::uint32_t c;
        std::size_t size = Read_Wtf8_Character(bytes, length, at, c);
        std::size_t needed = c >= 0x10000 ? 2 : 1;
        if (size == 0 || room - written < needed)
            return wtf8_fails;
        if (units != nullptr && needed == 2) {
            units[written] = static_cast<Unit>(0xD800 + ((c - 0x10000) >> 10));
            units[written + 1] = static_cast<Unit>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else if (units != nullptr) {
            units[written] = static_cast<Unit>(c);
        }
        written += needed;
        at += size;
    }
    return written;
}
