// Builds that walk one tree at a time.
#include "fs/walk_trees.hpp"

Trees_Outcome walk_trees(Dir_Node* dir_list, Byte_Total, Dir_Node*& rest, Trees_Failure&)
{
    rest = dir_list;
    return trees_not_walked;
}
