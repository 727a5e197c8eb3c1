// Builds whose walk in threads walks by itself, never shared: walk_trees
// is the pool alone, and a piece of work is one of the engine's.
#include "fs/walk_pool.hpp"
#include "fs/walk_threads.hpp"
#include "fs/walk_trees.hpp"

Trees_Walked walk_trees(Dir_List& list, Progress_Count count)
{
    return Walk_Alone(list, count);
}

Dir_Task* Do_Task(Pool& pool, Worker& worker, Dir_Task* task)
{
    if (task->dir == no_dir)
        return Open_Task(pool, worker, task);
    Batch_Read read = Read_Batch(pool, worker, task);
    return Total_Entries(pool, worker, task, read.length, read.position, read.first_batch, read.rest_to_read);
}
