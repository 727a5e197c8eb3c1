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

// Tasks that srun started without PMIx, which Open MPI joins a job by.
inline constexpr char no_pmix_message[] =
    "kelvo: srun started these tasks without PMIx, and Open MPI cannot join them: use srun --mpi=pmix\n";

// MPI itself did not start or failed.
inline constexpr char no_mpi_message[] = "kelvo: MPI could not start\n";

// The help screen, kelvo-mpi's own: what it is, and how a job starts it.
inline constexpr char help_screen[] =
    "\t\t\t**KELVO-MPI**  Disk usage by directory, over an MPI job\n"
    "\t\t\t\tBytes of file data in and below here\n"
    "VERSION: " KELVO_VERSION "\n"
    "PURPOSE:\n"
    "\tkelvo-mpi prints what kelvo prints, with the walk spread over\n"
    "\tthe ranks of an MPI job, one or two on each of many hosts: for\n"
    "\ta tree on a parallel or network file system, where one client\n"
    "\tgets only so many answers a second whatever its threads.\n"
    "TO USE:\n"
    "\tkelvo-mpi requires no parameters.  Start it from the directory,\n"
    "\tthe same path on every host:\n"
    "\t\tmpirun --bind-to none kelvo-mpi\n"
    "\t\tsrun --mpi=pmix kelvo-mpi\n"
    "\tWith one rank, or started without a launcher, it is kelvo.\n"
    "\tSee kelvo-mpi(1).\n";
