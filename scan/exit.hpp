// How a run ends: the table, or a failure with its message and status.
#pragma once

#include "report/messages.hpp"

// Ends the process with status, standard output flushed. When standard
// output could not be written, or a line on standard error did not arrive,
// says so on standard error and ends with exit_incomplete instead, unless
// the scan had already failed (status 2 or 3).
[[noreturn]] void End_Run(int status);

// Prints the table of the finished run, then at a terminal the summary
// line; where the run found no bytes, the empty-result message instead,
// and ends the process with status 4.
void Print_Report();

// The two failures of a scan, each with its message and status, and after
// it on standard error a line that says where and why (error 0: no reason
// known).
// path: the one that could not be formed (may be cut for display), or null
// for the start directory's own.
[[noreturn]] void End_Path_Error(const char* path, int error);
// path: absolute, the directory that could not be entered or returned to.
[[noreturn]] void End_Cannot_Enter(const char* path, int error);

// A sum past the largest byte total: the message, status 1, no table.
[[noreturn]] void End_Total_Too_Large();

// A stack the deepest walk would not fit in, which the hard limit keeps
// from growing: the message and status 1, before anything is walked.
[[noreturn]] void End_Stack_Too_Small();

// The new handler: the message and status 1, from any thread, without
// unwinding or running destructors that might want memory themselves.
[[noreturn]] void End_Out_Of_Memory();
