// The walk in threads by itself, which the engine (walk_pool.cpp) defines:
// walk_trees of a build whose walk is never shared (walk_alone.cpp), and of
// one that shares it only where there are other walks to share it with
// (mpi/spread.cpp).
#pragma once

#include "fs/walk_trees.hpp"

Trees_Walked Walk_Alone(Dir_List& list, Progress_Count count);
