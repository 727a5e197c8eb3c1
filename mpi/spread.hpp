// The walk spread over the ranks of a job: rank 0 runs the program, whose
// walk_trees (spread.cpp) walks with the pool of its own and hands
// directories to the other ranks as they free up, each of which walks what
// it holds with a pool of its own; every rank gives away directories it has
// not opened yet to one that has nothing left. What they find comes back to
// rank 0, which adds it up as the walk one directory at a time would.
#pragma once

// On rank 0, once every rank stands where it does: from now on walk_trees
// spreads its walk over the job, and leaves the job once it is done. Until
// then, and where the job is rank 0 alone, it walks alone.
void Spread_Over_Job();

// On every other rank: walks what rank 0 and the others give it until rank
// 0 says the walk is over, then sends what it found and leaves the job.
void Serve_Job();
