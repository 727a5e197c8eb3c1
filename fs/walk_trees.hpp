// The optional second boundary, beside the file-system services: walking
// every subdirectory of the start directory at once, where a build can. The
// Linux build walks them with a pool of threads, on one CPU the calling
// thread alone until the walk waits on the file system; every other build
// walks none, and the scanner walks them one after the other with
// Walk_Dir, which stays the reference.
#pragma once

#include "scan/run_state.hpp"

// Totals the trees of the nodes of dir_list, subdirectories of the current
// directory, into their totals, as Walk_Dir would, and returns the first
// node left to the caller: nullptr when every tree is walked, dir_list when
// none is. A tree in which anything would end or change the run (a
// directory that cannot be entered, a path too long, a total past the
// largest, descriptors or memory running out) is left with every tree after
// it, so that the caller's walk meets it again in its own order and the
// outcome is always that walk's. The current directory stays where it is.
Dir_Node* walk_trees(Dir_Node* dir_list);
