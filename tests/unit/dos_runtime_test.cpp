// The plain C++ parts of the DOS run-time, built natively: its formatting
// against the C library's on a few million random formats, its heap against
// its contract, and its 64-bit division against the processor's.
#include "dos/format.hpp"
#include "dos/heap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

struct Dos_Stream {
    std::string text;
};

void Stream_Put(Dos_Stream& stream, const char* text, std::size_t length)
{
    stream.text.append(text, length);
}

extern "C" {
std::uint64_t __udivdi3(std::uint64_t, std::uint64_t);
std::uint64_t __umoddi3(std::uint64_t, std::uint64_t);
std::uint64_t __udivmoddi4(std::uint64_t, std::uint64_t, std::uint64_t*);
std::int64_t __divdi3(std::int64_t, std::int64_t);
std::int64_t __moddi3(std::int64_t, std::int64_t);
}

namespace {

// Ours, with the count it returns checked against what it put.
std::string Formatted(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Dos_Stream stream;
    int count = Format_Text(stream, format, args);
    va_end(args);
    EXPECT_EQ(count, static_cast<int>(stream.text.size())) << format;
    return stream.text;
}

std::string Library_Formatted(const char* format, ...)
{
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    va_end(args);
    text.pop_back();
    return text;
}

// A conversion with random flags, width and precision: "%" FLAGS WIDTH
// .PRECISION LENGTH CONVERSION, between bits of plain text.
std::string Random_Format(std::mt19937_64& rng, const char* length, char conversion, bool numeric)
{
    std::string format = rng() % 4 == 0 ? "ab%%c " : "";
    format += '%';
    const char* flags = numeric ? "-+ 0" : "-";
    for (const char* flag = flags; *flag != '\0'; ++flag)
        if (rng() % 4 == 0)
            format += *flag;
    if (rng() % 2 == 0)
        format += std::to_string(rng() % 40);
    if (rng() % 3 != 0)
        format += "." + std::to_string(rng() % (conversion == 'f' ? 25 : 12));
    format += length;
    format += conversion;
    if (rng() % 4 == 0)
        format += " z\n";
    return format;
}

// Doubles of every kind: any bit pattern, shares as the report computes
// them, round figures, exact ties between two decimals, and huge and tiny
// ones.
double Random_Double(std::mt19937_64& rng)
{
    switch (rng() % 6) {
    case 0:
        return std::bit_cast<double>(rng());
    case 1: {
        std::uint64_t grand = rng() >> (rng() % 64) | 1;
        std::uint64_t figure = rng() % grand + 1;
        return static_cast<double>(figure) / static_cast<double>(grand) * 100.0;
    }
    case 2:
        return static_cast<double>(rng() % 100000) / 100.0;
    case 3:
        return static_cast<double>(rng() % 1000000) / 1024.0;
    case 4:
        return std::ldexp(static_cast<double>(rng() % 1000), static_cast<int>(rng() % 2100) - 1100);
    default:
        return static_cast<double>(rng() % 1000) + 0.5;
    }
}

std::string Random_Text(std::mt19937_64& rng)
{
    std::string text(rng() % 30, 'x');
    for (char& c : text)
        c = " %sdAz\\.~"[rng() % 9];
    return text;
}

TEST(DosFormat, MatchesTheCLibraryOnRandomFormats)
{
    std::mt19937_64 rng(20261222);
    int mismatches = 0;
    for (int i = 0; i < 3'000'000 && mismatches < 10; ++i) {
        std::string ours, theirs;
        std::string format;
        switch (i % 8) {
        case 0:
        case 1:
        case 2: {
            format = Random_Format(rng, "", 'f', true);
            double value = Random_Double(rng);
            ours = Formatted(format.c_str(), value);
            theirs = Library_Formatted(format.c_str(), value);
            break;
        }
        case 3: {
            format = Random_Format(rng, "", 's', false);
            std::string text = Random_Text(rng);
            ours = Formatted(format.c_str(), text.c_str());
            theirs = Library_Formatted(format.c_str(), text.c_str());
            break;
        }
        case 4: {
            format = Random_Format(rng, "", "diux"[rng() % 4], true);
            auto value = static_cast<int>(rng() >> (rng() % 64));
            ours = Formatted(format.c_str(), value);
            theirs = Library_Formatted(format.c_str(), value);
            break;
        }
        case 5: {
            format = Random_Format(rng, "ll", "diux"[rng() % 4], true);
            auto value = static_cast<long long>(rng() >> (rng() % 64));
            ours = Formatted(format.c_str(), value);
            theirs = Library_Formatted(format.c_str(), value);
            break;
        }
        case 6: {
            format = Random_Format(rng, rng() % 2 == 0 ? "l" : "z", "ux"[rng() % 2], true);
            auto value = static_cast<unsigned long>(rng() >> (rng() % 64));
            ours = Formatted(format.c_str(), value);
            theirs = Library_Formatted(format.c_str(), value);
            break;
        }
        default: {
            format = Random_Format(rng, "", 'c', false);
            format.erase(std::remove(format.begin(), format.end(), '.'), format.end());
            int c = static_cast<int>('!' + rng() % 90);
            ours = Formatted(format.c_str(), c);
            theirs = Library_Formatted(format.c_str(), c);
            break;
        }
        }
        if (ours != theirs) {
            ++mismatches;
            ADD_FAILURE() << "format \"" << format << "\": \"" << ours << "\", expected \"" << theirs << "\"";
        }
    }
}

TEST(DosFormat, StarWidthAndPrecision)
{
    EXPECT_EQ(Formatted("[%*s|%-*d|%.*f|%*.*s]", 5, "ab", 4, 7, 2, 1.005, -6, 2, "xyz"),
              Library_Formatted("[%*s|%-*d|%.*f|%*.*s]", 5, "ab", 4, 7, 2, 1.005, -6, 2, "xyz"));
}

// The heap on a buffer of its own: blocks aligned, inside it, never sharing
// a byte; exhaustion answered with nullptr; and all of it one block again
// once everything is given back.
TEST(DosHeap, BlocksStayApartAndJoinAgain)
{
    alignas(16) static unsigned char memory[40000];
    Heap_Start(memory, memory + sizeof memory);
    struct Block {
        unsigned char* at;
        std::size_t size;
        unsigned char tag;
    };
    std::vector<Block> live;
    std::mt19937_64 rng(7);
    int exhausted = 0;
    for (int i = 0; i < 200000; ++i) {
        if (live.empty() || rng() % 5 < 3) {
            std::size_t size = rng() % 4 == 0 ? rng() % 3000 : rng() % 64;
            auto* at = static_cast<unsigned char*>(Heap_Take(size));
            if (at == nullptr) {
                ++exhausted;
                continue;
            }
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(at) % 8, 0u);
            ASSERT_GE(at, memory);
            ASSERT_LE(at + size, memory + sizeof memory);
            auto tag = static_cast<unsigned char>(i);
            std::memset(at, tag, size);
            live.push_back({at, size, tag});
        } else {
            std::size_t pick = rng() % live.size();
            Block block = live[pick];
            for (std::size_t b = 0; b < block.size; ++b)
                ASSERT_EQ(block.at[b], block.tag) << "a block was written by another";
            Heap_Give(block.at);
            live[pick] = live.back();
            live.pop_back();
        }
    }
    EXPECT_GT(exhausted, 0) << "the heap never ran out: the test did not reach its limit";
    for (const Block& block : live)
        Heap_Give(block.at);
    void* whole = Heap_Take(sizeof memory - 32);
    EXPECT_NE(whole, nullptr) << "the free blocks were not joined again";
    EXPECT_EQ(Heap_Take(sizeof memory), nullptr);
    Heap_Give(nullptr);
}

TEST(DosDivide, MatchesTheProcessor)
{
    std::mt19937_64 rng(64);
    for (int i = 0; i < 1'000'000; ++i) {
        std::uint64_t n = rng() >> (rng() % 64);
        std::uint64_t d = rng() >> (rng() % 64);
        if (d == 0)
            continue;
        std::uint64_t remainder = 0;
        ASSERT_EQ(__udivdi3(n, d), n / d) << n << " / " << d;
        ASSERT_EQ(__umoddi3(n, d), n % d) << n << " % " << d;
        ASSERT_EQ(__udivmoddi4(n, d, &remainder), n / d);
        ASSERT_EQ(remainder, n % d);
        auto sn = static_cast<std::int64_t>(rng() % 2 == 0 ? n : 0 - n);
        auto sd = static_cast<std::int64_t>(rng() % 2 == 0 ? d : 0 - d);
        if (sn == INT64_MIN && sd == -1)
            continue;
        ASSERT_EQ(__divdi3(sn, sd), sn / sd) << sn << " / " << sd;
        ASSERT_EQ(__moddi3(sn, sd), sn % sd) << sn << " % " << sd;
    }
}

}  // namespace
