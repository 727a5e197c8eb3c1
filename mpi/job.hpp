// The MPI job kelvo-mpi runs in: its ranks, the messages they send one
// another, and how the job ends where one cannot go on. Only the thread that
// joined the job calls in here.
#pragma once

#include "mpi/bounds.hpp"

#include <string>
#include <vector>

// What a message is about, with what it carries (its types in wire.hpp,
// each encoded and decoded there). A message that does not decode as its
// tag says (Take, wire.hpp), or of a tag not here (Receive), ends the job.
enum Tag {
    tag_start = 1,  // a rank to 0, Start_Facts: the start directory it stands in
    tag_go,         // 0 to a rank, Go: whether it walks, and the bounds it goes by
    tag_ping,       // 0 to a rank, nothing: rank 0 is still there
    tag_load,       // a rank to 0, Rank_Load: its walk's load, which also says it is still there
    tag_work,       // 0 to a rank, Shared_Dir list: directories to walk
    tag_steal,      // 0 to a rank, a number: give up to so many directories
    tag_given,      // a rank to 0, Shared_Dir list: the directories it gave
    tag_leave,      // 0 to a rank, a number: leave the trees from this position on
    tag_end,        // 0 to a rank, nothing: no more work will come
    tag_found,      // a rank to 0, Rank_Found: what its walk found
    tag_past,       // none is this or past it
};

using Bytes = std::vector<char>;

struct Message {
    int from = 0;
    int tag = 0;
    Bytes bytes;
};

// Each rank sends at least this often while the job lasts.
inline constexpr double beat_seconds = 0.2;

// The bounds the job goes by: the defaults, or as set (Set_Bounds), which
// rank 0 tells every other rank as the walk starts.
const Job_Bounds& Bounds();
void Set_Bounds(const Job_Bounds& bounds);

// Joins the job: rank and size are known from then on. A job of more than
// one rank ends, where the launcher stops it, with status 1 and, on rank 0,
// a line that says so.
void Join_Job(int* argc, char*** argv);

int Job_Rank();
int Job_Size();

// Seconds since some moment, the same all through the job.
double Job_Clock();

// Sends bytes to rank to, without waiting for it to take them. More bytes
// than one MPI message carries end the job.
void Post(int to, Tag tag, Bytes bytes);

// Takes a message that has come, if any; false where none has. One of a
// tag not known, or of a tag that carries nothing with bytes, ends the job.
bool Receive(Message& message);

// Ends the job, saying that message cannot be read.
[[noreturn]] void End_Unreadable(const Message& message);

// Waits a moment, for the loops that have nothing to do.
void Pause();

// Completes what was sent and leaves the job; after that the process is on
// its own.
void Leave_Job();

// Ends the job, this rank's line saying so, where rank has sent nothing for
// the answer bound more than grace since this rank joined or last heard
// from it; where rank is 0, every rank above 1 waits a moment more for
// each below it, so that one line says it. Where this rank was itself held up (stopped) for long, every
// rank has the bound again from then.
void Check_Answer(int rank, double grace = 0);

// Writes line on standard error and ends every rank of the job with status 1.
[[noreturn]] void Abort_Job(const std::string& line);
