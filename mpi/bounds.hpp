// How long a job waits on a rank that says nothing or a file system that
// answers nothing before it ends, and how a site or a test sets it.
#pragma once

// answer: a rank that sends nothing for this long is taken for dead or
// hung; each sends at least every beat_seconds (job.hpp) while the job
// lasts. file_system: a rank whose walk has had work and no answer from
// the file system for this long cannot reach it: a Lustre client takes a
// server that has answered nothing for as long for gone.
struct Job_Bounds {
    int answer = 10;
    int file_system = 100;
};

// The environment variable that sets them: "ANSWER" or
// "ANSWER,FILE_SYSTEM", whole seconds from 1 to most_bound_seconds.
inline constexpr char bounds_variable[] = "KELVO_MPI_BOUNDS";
inline constexpr int most_bound_seconds = 86400;

// Sets bounds as text says, where it is set (not null); false where text is
// not as bounds_variable takes it, bounds then left as they were.
bool Read_Bounds(const char* text, Job_Bounds& bounds);
