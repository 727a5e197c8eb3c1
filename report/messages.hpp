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

// kelvo-mpi's own, on standard error with status 1 and no table: where the
// ranks of a job cannot make one run. A path is an argument, never the
// format.
//
// Ranks that do not stand in the same start directory as rank 0.
inline constexpr char other_start_format[] = "kelvo: rank %d stands in %s, not in %s\n";
inline constexpr char other_count_format[] =
    "kelvo: rank %d sees %llu entries in the start directory, not %llu\n";
inline constexpr char other_entries_format[] = "kelvo: rank %d sees other entries in the start directory\n";
inline constexpr char other_contents_format[] =
    "kelvo: rank %d sees entries of other types or sizes in the start directory\n";
inline constexpr char other_inodes_format[] =
    "kelvo: rank %d sees entries with other inode numbers in the start directory\n";
inline constexpr char no_start_format[] = "kelvo: rank %d cannot read the start directory: %s\n";

// A rank that sent nothing for the job's answer bound (mpi/job.hpp).
inline constexpr char no_answer_format[] = "kelvo: rank %d has not answered for %d seconds\n";

// A rank whose walk had no answer from the file system for the job's
// file-system bound (mpi/job.hpp).
inline constexpr char no_file_system_format[] =
    "kelvo: rank %d has had no answer from the file system for %d seconds\n";

// Rank 0, told by the launcher to end: another rank ended, or the job was
// cancelled.
inline constexpr char job_stopped_message[] = "kelvo: the job was stopped before the walk was done\n";

// A message between ranks that is not as its kind says, or more than one
// message carries.
inline constexpr char unreadable_message_format[] =
    "kelvo: rank %d sent a message that cannot be read (kind %d, %zu bytes)\n";
inline constexpr char too_long_message_format[] =
    "kelvo: rank %d has a message of %zu bytes to send, more than MPI carries\n";

// KELVO_MPI_BOUNDS (mpi/bounds.hpp) not as it is written.
inline constexpr char bad_bounds_message[] =
    "kelvo: KELVO_MPI_BOUNDS is not SECONDS or SECONDS,SECONDS, whole seconds from 1 to 86400\n";

// Tasks that srun started without PMIx, which Open MPI joins a job by.
inline constexpr char no_pmix_message[] =
    "kelvo: srun started these tasks without PMIx, and Open MPI cannot join them: use srun --mpi=pmix\n";

// MPI itself did not start or failed.
inline constexpr char no_mpi_message[] = "kelvo: MPI could not start\n";
