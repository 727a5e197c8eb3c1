// The optional second boundary, beside the file-system services: reading
// the start directory and walking the trees of all its subdirectories at
// once, where a build can. The Linux and Windows builds do it with a pool
// of threads (walk_pool.cpp); every other build declines, and the scanner reads and
// walks one directory at a time, which stays the reference. What crosses
// this boundary is plain data: the scanner adds the totals up and says the
// notes, in its own order.
#pragma once

#include "fs/dir_list.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Something the walk left out, as the walk one directory at a time would
// note it: a directory it could not read (wholly or part-way), or an entry
// it could not examine.
struct Walk_Note {
    bool unreadable;   // a directory; otherwise an entry
    std::string path;  // absolute
    int error;         // the system's reason
};

struct Trees_Walked {
    // Whether the start directory was read: its files are below, and every
    // subdirectory is a row of the caller's list. Where not, nothing here
    // counts, the list is as it was, and the caller reads it itself.
    bool listed = false;
    std::uint64_t files = 0;  // directly in the start directory
    std::uint64_t files_total = 0;
    // The list's first walked rows are totalled, the rest left to the
    // caller's walk; what those walked held, for the summary. bytes added to
    // files_total stays within the largest total.
    std::size_t walked = 0;
    std::uint64_t directories = 0;
    std::uint64_t tree_files = 0;
    std::uint64_t bytes = 0;
    // Of the start directory and of the trees walked, in the order the walk
    // one directory at a time meets them.
    std::vector<Walk_Note> notes;
    // Notes of the trees walked past those, of which only the count was
    // kept: each counts as a note that is not written.
    std::uint64_t notes_unsaid = 0;
};

// Counts walked directories and their files and bytes as the walk goes,
// for a progress line: any thread, often, so it must be cheap.
using Progress_Count = void (*)(std::uint64_t directories, std::uint64_t files, std::uint64_t bytes);

// Reads the current directory into list, empty until then, and walks its
// subdirectories' trees, as the scanner's walk would, filling in their
// rows' totals. Where anything would end the run in the start directory's
// own entries (a sum past the largest), it is left unlisted. A tree in
// which anything would end or change the run (a directory that cannot be
// entered, a path too long, a total past the largest, also the run's
// total) is left with every tree after it, so that the caller's walk meets it again in its
// own order and the outcome is always that walk's; so are the trees when
// memory or the system's limits run out. The current directory stays where
// it is.
Trees_Walked walk_trees(Dir_List& list, Progress_Count count);

// For the program's new handler: in a thread of the walk, gives up the walk
// in threads by throwing std::bad_alloc, so that memory running out there
// does not end the run (the caller's walk, which needs less, goes on where
// it left off); elsewhere returns.
void give_up_walk_thread();
