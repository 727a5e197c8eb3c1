// What the POSIX programs do before the run, on the thread that walks.
#pragma once

// Raises the stack limit to what the deepest walk needs, where a run (argc
// 1: no argument) is to come, and makes a stack that cannot grow end the run
// as a stack limit too small does. A hard limit too small ends the run at
// once.
void Prepare_Stack(int argc);
