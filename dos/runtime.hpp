// What the parts of the DOS run-time give one another.
#pragma once

// Writes out what standard output and standard error hold.
void Flush_Streams();

// Ends the process with status (function 4Ch), flushing nothing.
[[noreturn]] void End_Process(int status);

// Ends the program at a fault it cannot go on from: what, a line on
// standard error, and status 1.
[[noreturn]] void Abort_Program(const char* what);
