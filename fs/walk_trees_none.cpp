// Builds that walk one tree at a time.
#include "fs/walk_trees.hpp"

bool walk_trees_here()
{
    return false;
}

Trees_Outcome walk_trees(const char*, const char* const*, std::size_t, std::uint64_t, std::uint64_t*)
{
    return trees_not_walked;
}
