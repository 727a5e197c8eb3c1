// The walk in threads shared with other walks (walk_shared.hpp): the pieces
// of work a shared walk has besides the engine's, done where the engine
// hooks a shared walk in (Do_Task), and what the caller gives, takes and
// looks at. Linked into the programs that share their walk alone.
#include "fs/walk_shared.hpp"

#include "fs/walk_pool.hpp"
#include "fs/walk_rules.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// What the caller's thread asked the walk for, which a thread of the walk
// reads (Read_Asked), and the answer.
struct Asked_Batches {
    std::size_t most_batches = 0;
    std::vector<Shared_Dir> dirs;
};

namespace {

// The fewest entries a thread takes of a batch shared with others.
constexpr std::uint64_t least_piece = 16;

// Called with pool.lock held: the threads that could take work now, idle or
// not started yet, where no work waits for them.
std::size_t Threads_To_Spare(const Pool& pool)
{
    if (!pool.stack.empty() || pool.tops_waiting > 0 || pool.closed)
        return 0;
    std::size_t unstarted = pool.wanted > pool.helpers.size() + 1 ? pool.wanted - pool.helpers.size() - 1 : 0;
    return pool.idle + unstarted;
}

// In a shared walk, where requests are what costs, shares a batch that is
// all of its directory still to examine with the threads that have nothing
// else to do: each takes a piece of it, on task's handle, and this thread
// keeps the first. So that the last directories of a walk do not hold a
// thread each, entry after entry, while the others wait.
void Lend_Pieces(Pool& pool, Worker& worker, Dir_Task* task, Batch_Read& read)
{
    // The rest is work for the others already; the start directory's trees
    // are held by the start directory itself, not by a piece of it.
    if (read.more_to_read || task->tree == nullptr)
        return;
    std::uint64_t entries = read.entries;
    std::size_t spare;
    {
        std::lock_guard hold(pool.lock);
        spare = Threads_To_Spare(pool);
    }
    std::uint64_t pieces = std::min<std::uint64_t>(spare + 1, entries / least_piece);
    if (pieces < 2)
        return;
    std::vector<std::size_t> starts;  // of each piece, in bytes, and its first entry
    std::vector<std::uint64_t> firsts;
    const char* batch = worker.buffer.get();
    for (std::size_t at = 0, entry = 0; at < read.length; ++entry) {
        if (entry * pieces >= starts.size() * entries) {
            starts.push_back(at);
            firsts.push_back(read.position + entry);
        }
        at = Reader_Entry(batch, at).next;
    }
    starts.push_back(read.length);
    std::vector<Dir_Task*> lent;
    for (std::size_t i = 1; i + 1 < starts.size(); ++i) {
        auto* piece = In_Tree(new Dir_Task{task, task->place, task->path_length, task->tree, task->dir});
        piece->listed = true;
        piece->holds.store(1, std::memory_order_relaxed);
        piece->given.reset(new Given_Batch{std::string(batch + starts[i], starts[i + 1] - starts[i]), firsts[i]});
        lent.push_back(piece);
    }
    read.length = starts[1];
    task->holds.fetch_add(lent.size(), std::memory_order_relaxed);
    std::lock_guard hold(pool.lock);
    Push_Work(pool, lent.data(), lent.size());
    for (std::size_t i = 0; i < lent.size(); ++i)
        Start_Helper(pool);
}

// Totals the entries another walk read from task's directory, which that
// walk counts as a directory of its tree, as it does the rest of it.
Dir_Task* List_Given(Pool& pool, Worker& worker, Dir_Task* task)
{
    std::unique_ptr<Given_Batch> given = std::move(task->given);
    std::size_t length = std::min(given->entries.size(), batch_size);
    std::copy_n(given->entries.data(), length, worker.buffer.get());
    task->listed = true;
    return Total_Entries(pool, worker, task, length, given->position, false, false);
}

// Opens the directory at place from start, passing through every directory
// above it, and entering it as the walk enters a directory.
Dir_Handle Open_Along(Dir_Handle start, const Place* place, Dir_Access& access)
{
    std::vector<const Place*> path;
    for (; place != nullptr; place = place->up.get())
        path.push_back(place);
    Dir_Handle dir = start;
    for (auto at = path.rbegin(); at != path.rend() && dir != no_dir; ++at) {
        Dir_Handle above = dir;
        const char* name = (*at)->name.c_str();
        dir = *at == path.front() ? Reader_Open(above, name, access) : Reader_Pass(above, name);
        if (above != start) {
            int error = errno;
            Reader_Close(above);
            errno = error;
        }
    }
    return dir;
}

// Opens the directory of a task given by its path, along it from the start.
// Where the task was given entries of it, those are what this walk examines
// there, however it may read the directory itself.
Dir_Task* Open_Given(Pool& pool, Worker& worker, Dir_Task* task)
{
    Dir_Access access;
    Dir_Handle dir = Open_Along(task->parent->dir, task->place.get(), access);
    if (task->given != nullptr)
        access = access_read;
    return Opened(pool, worker, task, dir, access);
}

// A task for dir, given by its path below the start directory, in a tree
// part of its own.
Dir_Task* Root_Task(const Pool& pool, const Shared_Dir& dir)
{
    auto* tree = new Tree{dir.positions.front()};
    tree->name = dir.names.front();
    std::shared_ptr<const Place> place;
    std::size_t length = Dir_Length(pool.start_path);
    for (std::size_t i = 0; i < dir.names.size(); ++i) {
        length += 1 + dir.names[i].size();
        place = std::make_shared<const Place>(Place{std::move(place), dir.names[i], dir.positions[i]});
    }
    auto* task = In_Tree(new Dir_Task{pool.start, std::move(place), length, tree});
    task->from_start = true;
    if (!dir.batch.empty())
        task->given.reset(new Given_Batch{dir.batch, dir.batch_position});
    return task;
}

// task's directory, and the batch of it that task was given, if any, for
// another walk.
Shared_Dir Dir_Of(Dir_Task* task)
{
    Shared_Dir dir;
    for (const Place* place = task->place.get(); place != nullptr; place = place->up.get()) {
        dir.names.push_back(place->name);
        dir.positions.push_back(place->position);
    }
    std::reverse(dir.names.begin(), dir.names.end());
    std::reverse(dir.positions.begin(), dir.positions.end());
    if (task->given != nullptr) {
        dir.batch = std::move(task->given->entries);
        dir.batch_position = task->given->position;
    }
    return dir;
}

// Called with pool.lock held: takes up to most whole trees and directories
// not opened, into taken.
void Take_Unopened(Pool& pool, std::size_t most, std::vector<Shared_Dir>& taken)
{
    // Whole trees first, the last to be opened here.
    while (taken.size() < most && !pool.tops.empty()) {
        std::uint64_t position;
        Dir_Row row = Next_Top(pool, true, position);
        if (!Tree_Left(pool, position))
            taken.push_back({{Dir_Row_Name(row)}, {position}});
        Release(pool, pool.start);
        Count_Finished(pool);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pool.stack.size(); ++i) {
        Dir_Task* task = pool.stack[i];
        if (taken.size() < most && task->dir == no_dir && !Is_Left(pool, task)) {
            taken.push_back(Dir_Of(task));
            Release(pool, task->parent);
            Delete_Task(pool, task);
            Count_Finished(pool);
        } else {
            pool.stack[kept++] = task;
        }
    }
    pool.stack.resize(kept);
}

// Called with pool.lock held: the rest of a directory in a tree, not left,
// taken from the stack, still counted as unfinished; nullptr where none waits.
Dir_Task* Take_Opened(Pool& pool)
{
    for (std::size_t i = pool.stack.size(); i-- > 0;) {
        Dir_Task* task = pool.stack[i];
        if (task->dir != no_dir && task->given == nullptr && task->asked == nullptr && task->tree != nullptr &&
            !Is_Left(pool, task)) {
            pool.stack.erase(pool.stack.begin() + static_cast<std::ptrdiff_t>(i));
            return task;
        }
    }
    return nullptr;
}

// Reads, on a thread of the walk, up to the batches asked for of the rest of
// task's directory, for another walk to examine; answers with them, and puts
// what is left of the directory back.
void Read_Asked(Pool& pool, Worker& worker, Dir_Task* task)
{
    std::vector<Shared_Dir> taken;
    bool more_to_read = true;
    for (std::size_t i = 0; i < task->asked->most_batches && more_to_read; ++i) {
        Batch_Read read = Read_Entries(pool, worker, task);
        more_to_read = read.more_to_read;
        if (read.length == 0)
            continue;
        taken.push_back(Dir_Of(task));
        taken.back().batch.assign(worker.buffer.get(), read.length);
        taken.back().batch_position = read.position;
    }
    std::lock_guard hold(pool.lock);
    Gather(pool, worker);  // the notes of a read that failed
    task->asked->dirs = std::move(taken);
    task->asked.reset();
    if (more_to_read) {
        pool.stack.push_back(task);
        pool.work_ready.notify_one();
        return;
    }
    Count_Finished(pool);
    Release(pool, task);
}

}  // namespace

Dir_Task* Do_Task(Pool& pool, Worker& worker, Dir_Task* task)
{
    if (task->dir == no_dir)
        return task->from_start ? Open_Given(pool, worker, task) : Open_Task(pool, worker, task);
    if (task->given != nullptr)
        return List_Given(pool, worker, task);
    if (task->asked != nullptr) {
        Read_Asked(pool, worker, task);
        return nullptr;
    }
    Batch_Read read = Read_Batch(pool, worker, task);
    if (pool.shared)
        Lend_Pieces(pool, worker, task, read);
    return Total_Entries(pool, worker, task, read.length, read.position, read.first_batch, read.rest_to_read);
}

// A shared walk: its pool, and the thread that works in it as the calling
// thread of walk_trees does, watching whether the walk waits, with its own
// worker; the caller's thread starts and joins it.
struct Shared_Walk {
    Pool pool;
    Worker worker;
    std::thread watching;
    // The last ask, while it is not taken up, guarded by pool.lock: where a
    // task holds it too, a thread of the walk is still to answer it.
    std::shared_ptr<Asked_Batches> asked;
};

Shared_Walk* Shared_Open(Progress_Count count, bool read_start, std::size_t most_threads)
{
    std::size_t threads = std::min(Threads_Wanted(), most_threads);
    if (threads == 0)
        return nullptr;
    auto walk = std::make_unique<Shared_Walk>();
    Pool& pool = walk->pool;
    pool.count = count;
    pool.most_wanted = most_threads;
    pool.shared = true;
    if (!Open_Start(pool, threads))
        return nullptr;
    {
        std::lock_guard hold(pool.lock);
        pool.more_to_come = true;
        if (read_start) {
            pool.start->holds.fetch_add(1, std::memory_order_relaxed);  // its reading, besides the walk's
            Push_Start(pool);
        }
    }
    Begin_Watch(walk->worker);
    try {
        walk->watching = Start_Calling(walk->pool, walk->worker);
    } catch (const std::system_error&) {
        Shared_End(*walk);
        Shared_Close(walk.release());
        return nullptr;
    }
    return walk.release();
}

void Shared_Give(Shared_Walk& walk, const std::vector<Shared_Dir>& dirs)
{
    Pool& pool = walk.pool;
    std::vector<Dir_Task*> tasks;
    for (const Shared_Dir& dir : dirs)
        tasks.push_back(Root_Task(pool, dir));
    std::lock_guard hold(pool.lock);
    pool.start->holds.fetch_add(tasks.size(), std::memory_order_relaxed);
    Push_Work(pool, tasks.data(), tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i)
        Start_Helper(pool);  // at once: a batch given keeps a thread busy before it hands anything on
}

void Shared_Ask(Shared_Walk& walk, std::size_t most, std::size_t most_batches)
{
    Pool& pool = walk.pool;
    auto asked = std::make_shared<Asked_Batches>();
    asked->most_batches = most_batches;
    std::lock_guard hold(pool.lock);
    walk.asked = asked;
    Take_Unopened(pool, most, asked->dirs);
    Dir_Task* opened = asked->dirs.empty() ? Take_Opened(pool) : nullptr;
    if (opened == nullptr)
        return;
    // On top, for the next thread free; still counted as unfinished.
    opened->asked = std::move(asked);
    pool.stack.push_back(opened);
    pool.work_ready.notify_one();
    Start_Helper(pool);
}

bool Shared_Answer(Shared_Walk& walk, std::vector<Shared_Dir>& dirs)
{
    std::lock_guard hold(walk.pool.lock);
    // Answered once no task holds the ask: read for it, or dropped with a
    // tree left. A walk that gave up reads nothing more.
    if (walk.asked == nullptr || (walk.asked.use_count() > 1 && !walk.pool.given_up))
        return false;
    dirs = std::move(walk.asked->dirs);
    walk.asked.reset();
    return true;
}

void Shared_Leave(Shared_Walk& walk, std::uint64_t position)
{
    std::lock_guard hold(walk.pool.lock);
    walk.pool.first_left = std::min(walk.pool.first_left, position);
}

Shared_Load Shared_Look(Shared_Walk& walk)
{
    const Pool& pool = walk.pool;
    std::lock_guard hold(walk.pool.lock);
    return {pool.stack.size() + pool.tops_waiting, pool.idle, pool.unfinished > 0,
            pool.first_left, pool.given_up,
            pool.progress.load(std::memory_order_relaxed)};
}

void Shared_End(Shared_Walk& walk)
{
    std::lock_guard hold(walk.pool.lock);
    walk.pool.more_to_come = false;
    walk.pool.work_ready.notify_all();
}

Walk_Found Shared_Close(Shared_Walk* walk)
{
    Pool& pool = walk->pool;
    if (walk->watching.joinable())
        walk->watching.join();
    Join_Helpers(pool);
    Drop_Stack(pool);
    Release(pool, pool.start);  // the walk's own hold
    Walk_Found found;
    Add_Found(found, Found(pool));  // the parts of a tree given to it as several roots, summed
    delete walk;
    return found;
}

