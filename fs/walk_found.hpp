// What a walk in threads found, as plain data in no order yet, and how it
// is put in the order of the walk one directory at a time for the scanner
// (walk_order.cpp). Pure: nothing here reads a directory or starts a thread.
#pragma once

#include "fs/dir_list.hpp"
#include "fs/walk_trees.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

// Where something lies in the order of the walk one directory at a time:
// the start directory's own entries first, then each tree's, depth first;
// within a directory, by the order its search delivers the entries. A
// directory's note comes before those of its entries.
using Order = std::vector<std::uint64_t>;
inline constexpr std::uint64_t order_start = 0;
inline constexpr std::uint64_t order_trees = 1;

// A tree's position: that of its row, the index-th subdirectory found in
// the batch of the start directory's entries whose first is at batch. In
// the start directory's order, as a batch holds fewer than 2^row_bits
// entries (the engine checks its batches are small enough).
inline constexpr unsigned row_bits = 16;
inline std::uint64_t Row_Position(std::uint64_t batch, std::size_t index)
{
    return batch << row_bits | index;
}

// A row whose tree was done before one above it.
struct Row_Done {
    std::size_t index;
    std::uint64_t total;
    std::uint64_t directories;
    std::uint64_t files;
};

// The subdirectories found in one batch of the start directory's entries:
// their rows, in the order found, and the sums of the trees of its first
// done rows, up to the first whose tree is still walked, was left or was
// never this walk's. So the sums of the trees before the first left are
// known without a count a row, wherever in a batch it lies.
struct Row_Batch {
    Dir_List rows;
    std::size_t done = 0;  // the rows summed
    std::uint64_t directories = 0;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    bool summed = true;  // false where bytes passed the largest
    std::size_t first_left = std::numeric_limits<std::size_t>::max();
    std::vector<Row_Done> waiting;  // done before the rows above them
};

// The start directory's rows as a walk read them, by the position of each
// batch's first entry: in the start directory's order.
using Row_Batches = std::map<std::uint64_t, Row_Batch>;

// What a walk found in one tree, or in a part of one given by its path,
// where positions tell the trees apart.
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
    Row_Batches rows;  // where listed, every subdirectory's row
    std::vector<Found_Tree> trees;  // parts of trees: one a position once added up
    std::vector<Found_Note> notes;
    std::uint64_t first_left = no_tree_left;  // by position: it and those after it are left
};

// What the walks found, for the scanner, as walk_trees hands it: the rows
// put in list, in the start directory's order, with the parts of their
// trees added, those up to the first left walked, and their notes in the
// order of the walk one directory at a time.
Trees_Walked In_Order(Walk_Found&& found, Dir_List& list);
