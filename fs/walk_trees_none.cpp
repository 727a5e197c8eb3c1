// Builds that read and walk one directory at a time.
#include "fs/walk_trees.hpp"

Trees_Walked walk_trees(Dir_List&, Progress_Count)
{
    return {};
}

void give_up_walk_thread() {}
