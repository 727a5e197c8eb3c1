// The MPI job kelvo-mpi runs in: its ranks, the messages they send one
// another, and how the job ends where one cannot go on. Only the thread that
// joined the job calls in here.
#pragma once

#include <string>
#include <vector>

// What a message is about; every message is a string of bytes (wire.hpp).
enum Tag {
    tag_start = 1,  // a rank to 0: the start directory it stands in
    tag_go,         // 0 to a rank: whether it walks (one byte), or leaves the job
    tag_ping,       // 0 to a rank: rank 0 is still there
    tag_load,       // a rank to 0: its walk's load, which also says it is still there
    tag_work,       // 0 to a rank: directories to walk
    tag_steal,      // 0 to a rank: give up to so many directories
    tag_given,      // a rank to 0: the directories it gave
    tag_leave,      // 0 to a rank: leave the trees from this one
    tag_end,        // 0 to a rank: no more work will come
    tag_found,      // a rank to 0: what its walk found
};

using Bytes = std::vector<char>;

struct Message {
    int from = 0;
    int tag = 0;
    Bytes bytes;
};

// A rank that sends nothing for this long is taken for dead or hung; each
// sends at least every beat_seconds while the job lasts.
inline constexpr int answer_bound = 10;
inline constexpr double beat_seconds = 0.2;

// A rank whose walk has had work and no answer from the file system for
// this long cannot reach it: a Lustre client takes a server that has
// answered nothing for as long for gone.
inline constexpr int file_system_bound = 100;

// Joins the job: rank and size are known from then on. A job of more than
// one rank ends, where the launcher stops it, with status 1 and, on rank 0,
// a line that says so.
void Join_Job(int* argc, char*** argv);

int Job_Rank();
int Job_Size();

// Seconds since some moment, the same all through the job.
double Job_Clock();

// Sends bytes to rank to, without waiting for it to take them.
void Post(int to, Tag tag, Bytes bytes);

// Takes a message that has come, if any; false where none has.
bool Receive(Message& message);

// Waits a moment, for the loops that have nothing to do.
void Pause();

// Completes what was sent and leaves the job; after that the process is on
// its own.
void Leave_Job();

// Ends the job, rank 0's line saying so, where rank has sent nothing for
// answer_bound seconds more than grace since this rank joined or last heard
// from it. Where this rank was itself held up (stopped) for long, every
// rank has the bound again from then.
void Check_Answer(int rank, double grace = 0);

// Writes line on standard error and ends every rank of the job with status 1.
[[noreturn]] void Abort_Job(const std::string& line);
