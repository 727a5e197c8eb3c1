// Start-up and exit. DOS starts the program at offset 0x100 with every
// segment register at the program's prefix and SP at the top of the
// segment; the start-up code readies what the compiled code assumes and
// calls main with the command line's words.
#include "dos/processor.hpp"
#include "dos/runtime.hpp"
#include "fs/int21.hpp"

#include <cstddef>
#include <cstdint>

extern "C" {
// Set by the linker script.
extern const char dos_prefix[];
extern void (*dos_init_array_start[])(), (*dos_init_array_end[])();

[[noreturn]] void Start_Program();
[[noreturn]] void exit(int status);
// Says that the processor will not do and ends with status 1; 8086 code.
[[noreturn]] void dos_refuse_processor();

// Read by the start-up code, before it knows the processor.
extern const Flags_Table dos_flags_table;
[[gnu::used]] constinit const Flags_Table dos_flags_table = Make_Flags_Table();
}

int Program_Main(int argc, char** argv) asm("main");

// First, in the 8086's instructions alone, the processor check: a
// processor before the 386 gets the message and status 1 before it meets an
// instruction it does not know. Then the compiled code's assumptions: it
// uses 32-bit addressing, so the upper half of ESP must be zero, and expects
// the stack aligned to 4; .bss must be zero before any C++ code runs, and
// DOS does not clear it.
asm(R"(
    .pushsection .text.start, "ax", @progbits
    .globl _start
_start:
    .code16
    .arch i8086
    # FLAGS with bits 12 to 15 written as ones, read back into AX; then
    # the flags as they were, and the decision for AX's top four bits.
    pushfw
    popw %ax
    movw %ax, %dx
    orw $0xF000, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    pushw %dx
    popfw
    movb %ah, %bl
    movb $4, %cl
    shrb %cl, %bl
    xorb %bh, %bh
    cmpb $0, dos_flags_table(%bx)
    jne 1f
    jmp dos_refuse_processor
1:
    .arch i386
    .arch .387
    .code16gcc
    movzwl %sp, %esp
    andl $-4, %esp
    cld
    movl $dos_bss_start, %edi
    movl $dos_bss_end, %ecx
    subl %edi, %ecx
    xorl %eax, %eax
    rep stosb
    calll Start_Program

    .code16
    .globl dos_refuse_processor
dos_refuse_processor:
    .arch i8086
    movw $0x4000, %ax
    movw $2, %bx
    movw $processor_message_end - processor_message, %cx
    movw $processor_message, %dx
    int $0x21
    movw $0x4C01, %ax
    int $0x21
processor_message:
    .ascii "kelvo: needs a 386 with a math coprocessor\r\n"
processor_message_end:
    .arch i386
    .arch .387
    .code16gcc
    .popsection
)");

namespace {

// The command line's words, split at blanks, after an empty program name.
char command_line[128];
char* program_argv[64];

// Whether a math coprocessor answers; on a 386 or later.
bool Has_Fpu()
{
    std::uint16_t status = fpu_probe_preset, control = fpu_probe_preset;
    asm volatile("fninit\n\tfnstsw %0\n\tfnstcw %1" : "+m"(status), "+m"(control));
    return Has_Math_Coprocessor(status, control);
}

// The x87 unit starts afresh and rounds to the 53 bits of a double, as SSE
// arithmetic does, so that figures print as on other systems.
void Set_Up_Fpu()
{
    std::uint16_t control;
    asm volatile("fninit\n\tfnstcw %0" : "=m"(control));
    control = static_cast<std::uint16_t>((control & ~0x0300) | 0x0200);
    asm volatile("fldcw %0" : : "m"(control));
}

void Run_Constructors()
{
    for (void (**constructor)() = dos_init_array_start; constructor != dos_init_array_end; ++constructor)
        (*constructor)();
}

bool Is_Blank(char c)
{
    return c == ' ' || c == '\t';
}

// The prefix holds the command tail at offset 0x80: its length, then the
// text after the program's name, ended by a carriage return.
int Split_Command_Line()
{
    const char* prefix = dos_prefix;
    std::size_t length = static_cast<unsigned char>(prefix[0x80]);
    if (length > 126)
        length = 126;
    int argc = 0;
    program_argv[argc++] = command_line + length;  // the terminator: an empty name
    for (std::size_t i = 0; i < length; ++i)
        command_line[i] = Is_Blank(prefix[0x81 + i]) || prefix[0x81 + i] == '\r' ? '\0' : prefix[0x81 + i];
    for (std::size_t i = 0; i < length; ++i)
        if (command_line[i] != '\0' && (i == 0 || command_line[i - 1] == '\0') && argc < 63)
            program_argv[argc++] = command_line + i;
    program_argv[argc] = nullptr;
    return argc;
}

}  // namespace

extern "C" [[noreturn]] void Start_Program()
{
    if (!Has_Fpu())
        dos_refuse_processor();
    Set_Up_Fpu();
    Run_Constructors();
    int argc = Split_Command_Line();
    exit(Program_Main(argc, program_argv));
}

void End_Process(int status)
{
    Dos_Registers regs;
    regs.ax = static_cast<std::uint16_t>(dos_exit << 8 | (status & 0xFF));
    int21(regs);
    for (;;) {
    }
}

extern "C" [[noreturn]] void exit(int status)
{
    Flush_Streams();
    End_Process(status);
}

extern "C" [[noreturn]] void _Exit(int status)
{
    End_Process(status);
}

// Destructors of static objects are not run: the process ends with the
// program, and nothing of theirs outlives it.
extern "C" int __cxa_atexit(void (*)(void*), void*, void*)
{
    return 0;
}

extern "C" {
void* __dso_handle;
}
