// Builds that read and walk one directory at a time.
#include "fs/walk_trees.hpp"

Trees_Walked walk_trees(Progress_Count)
{
    return {};
}

bool in_walk_thread()
{
    return false;
}
