// Builds that walk one tree at a time.
#include "fs/walk_trees.hpp"

Trees_Outcome walk_trees(Dir_Node*, Byte_Total)
{
    return trees_not_walked;
}
