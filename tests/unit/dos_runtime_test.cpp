// The plain C++ parts of the DOS run-time, built natively: its formatting
// against the C library's on a few million random formats, its 64-bit
// division against the processor's, and its processor check on every
// answer the probes can read back.
#include "dos/format.hpp"
#include "dos/processor.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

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

// A conversion of the kinds the program's formats use, between bits of
// plain text: "%" ['-'] [WIDTH] CONVERSION, with a precision for 'f'.
std::string Random_Format(std::mt19937_64& rng, char conversion)
{
    std::string format = rng() % 4 == 0 ? "ab%%c " : "";
    format += '%';
    if (rng() % 4 == 0)
        format += '-';
    if (rng() % 2 == 0)
        format += std::to_string(rng() % 40);
    if (conversion == 'f' && rng() % 3 != 0)
        format += "." + std::to_string(rng() % 25);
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
        if (i % 4 != 3) {
            format = Random_Format(rng, 'f');
            double value = Random_Double(rng);
            ours = Formatted(format.c_str(), value);
            theirs = Library_Formatted(format.c_str(), value);
        } else {
            format = Random_Format(rng, 's');
            std::string text = Random_Text(rng);
            ours = Formatted(format.c_str(), text.c_str());
            theirs = Library_Formatted(format.c_str(), text.c_str());
        }
        if (ours != theirs) {
            ++mismatches;
            ADD_FAILURE() << "format \"" << format << "\": \"" << ours << "\", expected \"" << theirs << "\"";
        }
    }
}

// The program's own formats, as the report and the help screen use them.
TEST(DosFormat, TheProgramsFormats)
{
    EXPECT_EQ(Formatted("%-12s%23s", "C:\\WORK", "1,234"), Library_Formatted("%-12s%23s", "C:\\WORK", "1,234"));
    EXPECT_EQ(Formatted(" %-12s %21s", "LONGDI~1", "4,096"), Library_Formatted(" %-12s %21s", "LONGDI~1", "4,096"));
    EXPECT_EQ(Formatted(" %s%*s %21s", "SRC", 9, "", "56,789"), Library_Formatted(" %s%*s %21s", "SRC", 9, "", "56,789"));
    EXPECT_EQ(Formatted("%s%*s%23s", "C:\\", 0, "", "0"), Library_Formatted("%s%*s%23s", "C:\\", 0, "", "0"));
    EXPECT_EQ(Formatted("   %5.2f%%\n", 99.995), Library_Formatted("   %5.2f%%\n", 99.995));
    EXPECT_EQ(Formatted("VERSION: %1.2f\n", 1.1), "VERSION: 1.10\n");
    EXPECT_EQ(Formatted("\n%s%26s%9s\n", "Directory", "Total Usage", "% Usage"),
              "\nDirectory               Total Usage  % Usage\n");
    EXPECT_EQ(Formatted("kelvo: write error: %s\n", "Bad file descriptor"),
              "kelvo: write error: Bad file descriptor\n");
}

// A conversion it does not know is written out as it stands, and takes no
// argument.
TEST(DosFormat, UnknownConversionsStandAsWritten)
{
    EXPECT_EQ(Formatted("[%d|%5x|%s]", "a"), "[%d|%5x|a]");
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

// Each processor as its FLAGS read back after bits 12 to 15 were written
// as ones, in the cases the other flags set and clear.
TEST(DosProcessor, RunsOnlyOnA386OrLater)
{
    const struct {
        std::uint16_t flags;
        bool runs;
    } cases[] = {
        {0xF002, false}, {0xF2D7, false},  // 8086 or 8088: the four bits stay set
        {0x0002, false}, {0x02D7, false},  // 286 in real mode: they stay clear
        {0x7002, true},  {0x72D7, true},   // 386 and later: IOPL and NT set, bit 15 clear
        {0x3202, true},                    // virtual-8086 mode: IOPL stays 3, NT clear
    };
    constexpr Flags_Table table = Make_Flags_Table();
    for (const auto& c : cases) {
        EXPECT_EQ(Runs_32_Bit_Code(c.flags), c.runs) << std::hex << c.flags;
        EXPECT_EQ(table.runs_32_bit_code[c.flags >> 12] != 0, c.runs) << std::hex << c.flags;
    }
    // The start-up code looks the decision up by the top four bits alone.
    for (unsigned flags = 0; flags <= 0xFFFF; ++flags)
        ASSERT_EQ(table.runs_32_bit_code[flags >> 12] != 0, Runs_32_Bit_Code(static_cast<std::uint16_t>(flags)))
            << std::hex << flags;
}

TEST(DosProcessor, NeedsAMathCoprocessor)
{
    const struct {
        std::uint16_t status, control;
        bool present;
    } cases[] = {
        {fpu_probe_preset, fpu_probe_preset, false},  // nothing answered
        {0x0000, fpu_probe_preset, false},
        {fpu_probe_preset, 0x037F, false},
        {0x0000, 0x037F, true},  // 387 and later after FNINIT
        {0x0000, 0x03FF, true},  // 8087 and 287
        {0x0001, 0x037F, false},  // an exception flagged
        {0x0000, 0x1040, false},  // exceptions unmasked
    };
    for (const auto& c : cases)
        EXPECT_EQ(Has_Math_Coprocessor(c.status, c.control), c.present)
            << std::hex << c.status << ' ' << c.control;
}

}  // namespace
