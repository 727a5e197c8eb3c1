// kelvo-mpi's own messages, besides the program's: where the ranks of a
// job cannot make one run. Each goes to standard error, and the run ends
// with status 1 and no table. A path is an argument, never the format.
#pragma once

// Ranks that do not stand in the same start directory as rank 0.
inline constexpr char other_start_format[] = "kelvo: rank %d stands in %s, not in %s\n";
inline constexpr char other_count_format[] =
    "kelvo: rank %d sees %llu entries in the start directory, not %llu\n";
inline constexpr char other_entries_format[] = "kelvo: rank %d sees other entries in the start directory\n";
inline constexpr char no_start_format[] = "kelvo: rank %d cannot read the start directory: %s\n";

// A rank that sent nothing for answer_bound seconds (see job.hpp).
inline constexpr char no_answer_format[] = "kelvo: rank %d has not answered for %d seconds\n";

// A rank whose walk had no answer from the file system for
// file_system_bound seconds (see job.hpp).
inline constexpr char no_file_system_format[] =
    "kelvo: rank %d has had no answer from the file system for %d seconds\n";

// Rank 0, told by the launcher to end: another rank ended, or the job was
// cancelled.
inline constexpr char job_stopped_message[] = "kelvo: the job was stopped before the walk was done\n";

// MPI itself did not start or failed.
inline constexpr char no_mpi_message[] = "kelvo: MPI could not start\n";
