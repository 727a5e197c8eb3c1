// Every exit status and message of the program, in one place: the scanner
// ends with them, the report and the terminal's texts print them.
#pragma once

enum Exit_Status {
    exit_done = 0,         // help shown or report printed
    exit_incomplete = 1,   // the run could not be completed: see the kelvo: messages
    exit_path_error = 2,   // a subdirectory's full path could not be formed
    exit_cannot_enter = 3, // a directory could not be entered
    exit_no_usage = 4,     // nothing to report
};

inline constexpr char path_error_message[] = "ERROR in Process_Dirs";
inline constexpr char cannot_enter_message[] = "Couldn''t change dir!";
inline constexpr char no_usage_format[] = "\n No Disk Usage under: %s\n";
// On standard error when the run could not be completed, with status 1.
// The write error's %s is the reason.
inline constexpr char write_error_format[] = "kelvo: write error: %s\n";
inline constexpr char too_large_message[] =
    "kelvo: total too large: more than 18,446,744,073,709,551,615 bytes\n";
inline constexpr char out_of_memory_message[] = "kelvo: out of memory\n";
inline constexpr char stack_too_small_message[] = "kelvo: stack limit too small\n";

// On standard error wherever it goes (but on DOS and OS/2): the notes of
// what the walk left out and the line after a failed scan's message, each
// "kelvo: WHAT PATH: REASON" with the reason left out where none is known.
inline constexpr char cannot_read_note[] = "cannot read";
inline constexpr char cannot_examine_note[] = "cannot examine";
inline constexpr char cannot_enter_note[] = "cannot enter";
inline constexpr char path_too_long_note[] = "path too long:";
inline constexpr char no_current_dir_note[] = "cannot get the current directory";
// The reason where going back up found another directory than the walk left.
inline constexpr char moved_away_reason[] = "no longer the directory the walk left";
// After line_prefix and the count of the notes left out:
inline constexpr char notes_left_out_text[] = " more directories or entries could not be read\n";
inline constexpr char line_prefix[] = "kelvo: ";

// Only at a terminal, on standard error: the progress line, "kelvo: N
// directories, N files, N bytes so far", and after the table the summary,
// "kelvo: N directories, N files, 4.5 GiB in 0.82 s" (one directory, file,
// byte).
inline constexpr char progress_suffix[] = " so far";
inline constexpr char summary_time_format[] = " in %.2f s\n";
