// Walking the subdirectories of the current directory all at once, where a
// platform can: the Linux build walks them with a pool of threads when it
// has more than one CPU. Every other build, and one CPU, walk them one after
// the other with Walk_Dir, which stays the reference: the outcome here is
// always the one that walk would give on the same tree.
#pragma once

#include <cstddef>
#include <cstdint>

enum Trees_Outcome {
    trees_walked,         // every total filled in
    trees_not_walked,     // nothing decided: the caller walks them one by one
    trees_cannot_enter,   // in walk order, a directory that cannot be entered came first
    trees_path_too_long,  // in walk order, a path past path_capacity came first
    trees_too_large,      // a sum passed the largest byte total before any failure
};

// Whether this build walks trees at once on this machine.
bool walk_trees_here();

// Totals the trees of names[0..count) (subdirectories of the current
// directory, whose path start is as current_dir gave it) into totals[i], as
// Walk_Dir would, starting the grand total at base for the overflow check.
// The current directory stays where it is.
Trees_Outcome walk_trees(const char* start, const char* const* names, std::size_t count,
                         std::uint64_t base, std::uint64_t* totals);
