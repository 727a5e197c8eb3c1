// Builds whose walk in threads walks by itself.
#include "fs/walk_shared.hpp"
#include "fs/walk_trees.hpp"

Trees_Walked walk_trees(Progress_Count count)
{
    return Walk_Alone(count);
}
