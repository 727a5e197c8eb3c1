// The walk in threads shared with other walks of the same trees: those of
// the other processes of a job (mpi/), each on a client of its own, in the
// same start directory. A shared walk takes directories given by their
// path below the start directory, gives away directories it has not opened
// yet, and hands back what it found as plain data in the order of the walk
// one directory at a time, which the caller adds to what the others found
// before it puts it in order. Its threads are the pool's; the caller's
// thread only gives, takes and looks, from any thread; nothing here ends
// the run.
#pragma once

#include "fs/walk_found.hpp"
#include "fs/walk_trees.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A directory below the start directory: the names on its path, the first
// its tree's, each with its position among the entries of the directory
// above it (the first, its row's: Row_Position), which places it in the
// order of the walk one directory at a time.
// Where batch holds entries, it is not the directory to walk but those of
// its entries, read by the walk that gave them as its reader delivers them
// (dir_reader.hpp), the first at batch_position: the rest of the directory,
// and the directory itself, are that walk's.
struct Shared_Dir {
    std::vector<std::string> names;
    std::vector<std::uint64_t> positions;
    std::string batch{};
    std::uint64_t batch_position = 0;
};

// The state of a shared walk, for the caller to share its work by.
struct Shared_Load {
    std::size_t waiting = 0;  // pieces of work on its stack
    std::size_t idle = 0;     // threads waiting for work
    bool working = false;     // work taken or waiting: it is not done
    std::uint64_t first_left = no_tree_left;
    bool given_up = false;
    // Grows as the file system answers the walk's requests: where it has
    // work and this stands still, the file system has answered none.
    std::uint64_t progress = 0;
};

struct Shared_Walk;

// Opens a walk of the current directory's trees and starts its threads,
// which wait for the directories they are given until Shared_End; where
// read_start, it reads the start directory as walk_trees does and walks its
// trees too. It has at most most_threads threads, also where it waits on
// the file system: each holds a directory that no other walk can take.
// nullptr where the start directory cannot be opened or no thread can be
// started.
Shared_Walk* Shared_Open(Progress_Count count, bool read_start, std::size_t most_threads);

// Gives the walk directories to walk, each with its tree, as roots of
// their own. Before Shared_End.
void Shared_Give(Shared_Walk& walk, const std::vector<Shared_Dir>& dirs);

// Asks the walk for up to most directories that it has found and not opened,
// those found first, which it then leaves to whoever takes them: taken from
// its stack at once. Where it has none, one of its threads reads up to
// most_batches batches of a directory it has opened and not read to the
// end, to give them instead: the caller's thread reads nothing. One ask at
// a time, answered by Shared_Answer.
void Shared_Ask(Shared_Walk& walk, std::size_t most, std::size_t most_batches);

// Whether the last ask is answered: then dirs holds what the walk gives,
// nothing where it has nothing to give.
bool Shared_Answer(Shared_Walk& walk, std::vector<Shared_Dir>& dirs);

// Leaves the tree at position and every tree after it, as a tree that ends
// or changes the run is left: found by another walk.
void Shared_Leave(Shared_Walk& walk, std::uint64_t position);

Shared_Load Shared_Look(Shared_Walk& walk);

// No more directories will be given: the threads end once the work is done,
// or at once where memory ran out.
void Shared_End(Shared_Walk& walk);

// After Shared_End: waits for the threads, and returns what the walk found.
Walk_Found Shared_Close(Shared_Walk* walk);

// Adds what another walk found to total: the sums of one tree's parts,
// where one passes the largest, leave it.
void Add_Found(Walk_Found& total, Walk_Found&& more);
