// Start-up and exit. DOS starts the program at offset 0x100 with every
// segment register at the program's prefix and SP at the top of the
// segment; the start-up code readies what the compiled code assumes and
// calls main with the command line's words.
#include "dos/heap.hpp"
#include "dos/runtime.hpp"
#include "fs/int21.hpp"

#include <cstddef>
#include <cstdint>

extern "C" {
// Set by the linker script.
extern const char dos_prefix[];
extern char dos_heap_start[], dos_heap_end[];
extern void (*dos_init_array_start[])(), (*dos_init_array_end[])();

[[noreturn]] void Start_Program();
[[noreturn]] void exit(int status);
}

int Program_Main(int argc, char** argv) asm("main");

// The code uses 32-bit addressing, so the upper half of ESP must be zero,
// and expects the stack aligned to 4; .bss must be zero before any C++ code
// runs, and DOS does not clear it.
asm(R"(
    .pushsection .text.start, "ax", @progbits
    .globl _start
_start:
    movzwl %sp, %esp
    andl $-4, %esp
    cld
    movl $dos_bss_start, %edi
    movl $dos_bss_end, %ecx
    subl %edi, %ecx
    xorl %eax, %eax
    rep stosb
    calll Start_Program
    .popsection
)");

namespace {

// The command line's words, split at blanks, after an empty program name.
char command_line[128];
char* program_argv[64];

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
    Set_Up_Fpu();
    Heap_Start(dos_heap_start, dos_heap_end);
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
