// kelvo.exe's start-up: the console set up for the report, then the run.
#include "scan/exit.hpp"
#include "scan/scan.hpp"

#include <cstdio>
#include <cstdlib>
#include <windows.h>

namespace {

// A console shows the report's UTF-8 names only in the UTF-8 code page; the
// console's own page is given back when the process ends. Pipes and files
// get the bytes as they are. (Wine's C runtime converts console writes from
// its own code page first, so on a terminal under Wine names beyond ASCII
// still show garbled.)
UINT console_page_before = 0;

void Restore_Console_Page()
{
    std::fflush(stdout);
    SetConsoleOutputCP(console_page_before);
}

void Use_Utf8_Console()
{
    DWORD mode;
    if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode))
        return;
    console_page_before = GetConsoleOutputCP();
    if (console_page_before != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(Restore_Console_Page);
}

}  // namespace

int main(int argc, char**)
{
    Use_Utf8_Console();
    End_Run(Kelvo_Main(argc));
}
