// Whether the processor can run KELVO.EXE: a 386 or later, whose 32-bit
// registers g++'s 16-bit code uses, with a math coprocessor for the shares.
// The start-up code probes the processor and decides by these functions of
// what the probes read back, so that a native test can try every answer.
#pragma once

#include <cstdint>

// FLAGS as read back after bits 12 to 15 were written as ones: an 8086 or
// 8088 holds all four set whatever is written, a 286 in real mode holds them
// clear, and a 386 or later lets the I/O privilege level and nested-task
// bits (12 to 14) be set and keeps bit 15 clear.
constexpr bool Runs_32_Bit_Code(std::uint16_t flags)
{
    return (flags & 0x7000) != 0 && (flags & 0x8000) == 0;
}

// The decision for every value of FLAGS' top four bits, which is all it
// reads: the start-up code looks its answer up here, since before it
// knows the processor it can run only the 8086's instructions, and the
// compiled decision is not made of those.
struct Flags_Table {
    unsigned char runs_32_bit_code[16];
};

constexpr Flags_Table Make_Flags_Table()
{
    Flags_Table table{};
    for (unsigned top = 0; top < 16; ++top)
        table.runs_32_bit_code[top] = Runs_32_Bit_Code(static_cast<std::uint16_t>(top << 12)) ? 1 : 0;
    return table;
}

// What FNSTSW and FNSTCW store just after FNINIT, over words that held
// fpu_probe_preset: without a coprocessor nothing is stored. An initialised
// unit has no exception flagged and every exception masked.
inline constexpr std::uint16_t fpu_probe_preset = 0x5A5A;

constexpr bool Has_Math_Coprocessor(std::uint16_t status, std::uint16_t control)
{
    return (status & 0x00FF) == 0 && (control & 0x103F) == 0x003F;
}
