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

// What a row's tree counted, where it fits; a tree of more has
// counts_elsewhere in both, and its counts in its batch's large.
struct Row_Counts {
    std::uint16_t directories = 0;
    std::uint16_t files = 0;
};
inline constexpr std::uint16_t counts_elsewhere = 0xffff;

// The subdirectories found in one batch of the start directory's entries:
// their rows, in the order found, and what each row's tree counted once
// done, by index.
struct Row_Batch {
    Dir_List rows;
    std::vector<Row_Counts> counts;
    std::map<std::size_t, std::pair<std::uint64_t, std::uint64_t>> large;  // directories, files
};

// What the trees of a walk's rows found, added up.
struct Row_Sums {
    std::uint64_t directories = 0;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    bool fits = true;  // bytes did not pass the largest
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
    Row_Sums ended;    // of every row's tree this walk ended
    std::vector<Found_Tree> trees;  // parts of trees: one a position once added up
    std::vector<Found_Note> notes;
    std::uint64_t first_left = no_tree_left;  // by position: it and those after it are left
};

// What the walks found, for the scanner, as walk_trees hands it: the rows
// put in list, in the start directory's order, with the parts of their
// trees added, those up to the first left walked, and their notes in the
// order of the walk one directory at a time.
Trees_Walked In_Order(Walk_Found&& found, Dir_List& list);
