// Builds that walk one tree at a time.
#include "fs/walk_trees.hpp"

Dir_Node* walk_trees(Dir_Node* dir_list)
{
    return dir_list;
}
