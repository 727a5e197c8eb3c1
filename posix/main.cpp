// kelvo's start-up on POSIX systems: room on the stack for the deepest walk
// the path limit allows, then the run.
#include "posix/stack.hpp"
#include "scan/exit.hpp"
#include "scan/scan.hpp"

int main(int argc, char**)
{
    Prepare_Stack(argc);
    End_Run(Kelvo_Main(argc));
}
