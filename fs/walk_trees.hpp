// The optional second boundary, beside the file-system services: walking
// every subdirectory of the start directory at once, where a build can. The
// Linux build walks them with a pool of threads when it has more than one
// CPU, and on one CPU when asked again after the scanner walked the first
// tree itself and that walk waited on the file system far longer than it
// ran; every other build answers trees_not_walked, and the scanner walks
// them one after the other with Walk_Dir, which stays the reference: the
// outcome here is always the one that walk would give on the same tree.
#pragma once

#include "scan/run_state.hpp"

#include <string>

enum Trees_Outcome {
    trees_walked,         // every node's total filled in
    trees_not_walked,     // nothing decided: the caller walks them one by one
    trees_cannot_enter,   // in walk order, a directory that cannot be entered came first
    trees_path_too_long,  // in walk order, a path past path_capacity came first
    trees_too_large,      // a sum passed the largest byte total before any failure
};

// Totals the trees of the nodes of dir_list, subdirectories of the current
// directory, into their totals, as Walk_Dir would, starting the grand total
// at base for the overflow check. The current directory stays where it is.
// Where a walk stopped, and the system's reason (0 for none).
struct Trees_Failure {
    std::string path;
    int error = 0;
};

// With trees_not_walked, rest is the first node left to the caller: the
// nodes before it are walked and their totals final. With
// trees_cannot_enter and trees_path_too_long, failure tells where and why.
Trees_Outcome walk_trees(Dir_Node* dir_list, Byte_Total base, Dir_Node*& rest, Trees_Failure& failure);
