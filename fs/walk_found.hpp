// What a walk in threads found, as plain data in no order yet, and how it
// is put in the order of the walk one directory at a time for the scanner
// (walk_order.cpp). Pure: nothing here reads a directory or starts a thread.
#pragma once

#include "fs/walk_trees.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// Where something lies in the order of the walk one directory at a time:
// the start directory's own entries first, then each tree's, depth first;
// within a directory, by the order its search delivers the entries. A
// directory's note comes before those of its entries.
using Order = std::vector<std::uint64_t>;
inline constexpr std::uint64_t order_start = 0;
inline constexpr std::uint64_t order_trees = 1;

// What a walk found in one tree, where positions tell the trees apart.
struct Found_Tree {
    std::uint64_t position;
    std::string name;
    std::uint64_t total = 0;
    std::uint64_t directories = 0;
    std::uint64_t files = 0;
};

// A note with its place in the order of the walk one directory at a time.
struct Found_Note {
    Order order;
    Walk_Note note;
};

// The position of the first tree left, where none is: a tree is left, with
// every tree after it, by the lowest position any part of the walk left.
inline constexpr std::uint64_t no_tree_left = std::numeric_limits<std::uint64_t>::max();

// What one walk, or several added up, found, in no order yet.
struct Walk_Found {
    bool given_up = false;  // memory ran out: nothing here counts
    bool listed = false;    // the start directory was read, by this walk
    std::uint64_t files = 0;
    std::uint64_t files_total = 0;
    std::vector<Found_Tree> trees;  // one a position
    std::vector<Found_Note> notes;
    std::uint64_t first_left = no_tree_left;  // by position: it and those after it are left
};

// What the walks found, for the scanner, as walk_trees hands it: the trees
// in the start directory's order, up to the first left, and their notes in
// the order of the walk one directory at a time.
Trees_Walked In_Order(Walk_Found&& found);
