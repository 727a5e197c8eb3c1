// How a run can end: every exit status and message of the program.
#pragma once

enum Exit_Status {
    exit_done = 0,         // help shown or report printed
    exit_write_error = 1,  // standard output could not be written
    exit_path_error = 2,   // a subdirectory's full path could not be formed
    exit_cannot_enter = 3, // a directory could not be entered
    exit_no_usage = 4,     // nothing to report
};

inline constexpr char path_error_message[] = "ERROR in Process_Dirs";
inline constexpr char cannot_enter_message[] = "Couldn''t change dir!";
inline constexpr char no_usage_format[] = "\n No Disk Usage under: %s\n";
// On standard error when standard output could not be written; %s is the reason.
inline constexpr char write_error_format[] = "kelvo: write error: %s\n";

// Ends the process with status, standard output flushed. When standard
// output could not be written, says so on standard error and ends with
// exit_write_error instead, unless the scan had already failed (status 2 or 3).
[[noreturn]] void End_Run(int status);

// The two failures of a scan, each with its message and status.
[[noreturn]] void End_Path_Error();
[[noreturn]] void End_Cannot_Enter();
