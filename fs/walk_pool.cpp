// The walk in threads: the one place where the walk starts threads. A pool
// of them reads the start directory and walks its subdirectories' trees,
// taking one piece of work at a time from a shared stack: a directory to
// open, or the rest of one already open (or, in a shared walk, entries of
// one that another walk read and gave, or a piece of a batch that a thread
// of this one shares with those that have nothing to do). A thread reads
// one batch of entries; where the directory may hold more, it puts the rest
// back on the stack before it examines the batch, so that a big directory
// is examined by as many threads as its batches keep busy, also where a
// file system delivers it a few entries at a time. Then it adds up the
// batch's files and pushes the batch's subdirectories, which are taken
// before the rest of their parent, so that few of them wait at any time.
// The first it keeps, so that a chain of directories stays with one thread.
// Entries are read and examined through dir_reader.hpp, and what becomes of
// each is decided by the walk's rules (walk_rules.hpp).
//
// Nothing here ends the run or decides how it ends: a tree where anything
// would (see walk_trees.hpp) is left, with the trees after it, and no more
// work in them is done; the trees before it are finished and handed over
// with their notes, in the order of the walk one directory at a time.
//
// The state of a walk is one Pool, on walk_trees' stack. Its protocol:
// - pool.lock guards every field of the Pool listed under it: the stack,
//   the counts of work and of threads, what the walk has found so far (the
//   trees, the notes, the trees left) and whether it gave up.
// - A Dir_Task belongs to the thread that took it from the stack or made it,
//   alone, until it puts it on the stack again: its directory's reading and
//   its fields but holds. holds, and a tree's counts, are atomics that any
//   thread changes without the lock; the last hold let go closes the task.
//   A shared walk (walk_shared.hpp) holds the start directory until it ends,
//   and takes pieces of work from the stack as a thread does, to give them
//   away: directories not opened, or the rest of one, whose next batches it
//   reads before it puts the rest back.
// - progress is an atomic that any thread adds to without the lock.
// - The fields under "the calling thread" are its alone.
// - Each thread gathers what it found in a Worker of its own and hands it
//   to the pool under the lock, once a batch.
#include "fs/dir_reader.hpp"
#include "fs/fs.hpp"
#include "fs/walk_rules.hpp"
#include "fs/walk_shared.hpp"
#include "fs/walk_trees.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Threads per CPU where the process may run on more than one: a cold cache
// wants requests in flight, and a warm one loses nothing by them; with a
// ceiling, past which threads only took memory.
constexpr std::size_t threads_per_cpu = 4;
constexpr std::size_t most_threads = 64;

// Where the walk waits on the file system (a cold cache, a network share,
// FUSE), requests in flight count, not CPUs, so the pool grows to this many
// once the calling thread was blocked for most of the time it had work,
// over at least least_watched: not running, nor waiting to run, which a
// busy CPU's threads do.
constexpr std::size_t threads_when_waiting = 256;
constexpr double blocked_share = 0.5;
constexpr double least_watched = 0.05;  // seconds, so that noise cannot decide

// Pieces of work on the stack past which the rest of a directory waits
// under its batch's subdirectories instead of over them, so that those
// waiting to be opened stay few in a directory of a million.
constexpr std::size_t eager_below = 4096;

constexpr std::uint64_t no_position = std::numeric_limits<std::uint64_t>::max();

constexpr std::uint64_t progress_every = 64;

// The fewest entries a thread takes of a batch shared with others.
constexpr std::uint64_t least_piece = 16;

// Whether the calling thread works for a pool (see give_up_walk_thread).
thread_local bool walk_thread = false;

// Where something lies in the order of the walk one directory at a time:
// the start directory's own entries first, then each tree's, depth first;
// within a directory, by the order its search delivers the entries. A
// directory's note comes before those of its entries.
using Order = std::vector<std::uint64_t>;

// One immediate subdirectory of the start directory.
struct Tree {
    std::string name;
    std::uint64_t position;  // among the start directory's entries
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint64_t> directories{0};
    std::atomic<std::uint64_t> files{0};
};

// A directory's name, its position among its parent's entries and the place
// of its parent: with those above it, its path and its order. Shared by the
// places below it, so that a place costs the same at any depth.
struct Place {
    std::shared_ptr<const Place> up;  // empty for a tree's top directory
    std::string name;
    std::uint64_t position;
};

// Entries that another walk read from a directory, for this one to examine.
struct Given_Batch {
    std::string entries;
    std::uint64_t position;  // of the first
};

// A directory to open and, once opened, to read batch by batch.
struct Dir_Task {
    Dir_Task* parent;  // until opened, holding it
    std::shared_ptr<const Place> place;  // empty for the start directory
    std::size_t path_length;             // of its path as the scanner forms it, before
                                         // a subdirectory's separator (see Dir_Length)
    Tree* tree;                          // nullptr for the start directory
    Dir_Handle dir = no_dir;             // once opened
    bool listed = false;                 // its first batch read
    bool from_start = false;             // given by its path: opened along it from the start
    std::uint64_t next_position = 0;     // of the next entry to read
    std::unique_ptr<Given_Batch> given{};  // where only these entries of it are this walk's
    Dir_Task* lent_by = nullptr;  // a piece of a batch of lent_by's, holding it, on its handle
    // While opened: its reading, and the subdirectories found in it and not
    // yet opened, each holding it.
    std::atomic<std::size_t> holds{0};
};

using Order_Note = Found_Note;

struct Pool {
    Progress_Count count;
    std::string start_path;
    Dir_Task* start = nullptr;
    // Pieces of work finished, and every progress_every entries examined.
    std::atomic<std::uint64_t> progress{0};

    std::mutex lock;
    // Guarded by lock.
    std::condition_variable work_ready;
    std::vector<Dir_Task*> stack;   // the next piece of work on top
    std::size_t unfinished = 0;     // pieces of work taken or on the stack
    std::size_t idle = 0;           // threads waiting for work
    std::size_t wanted = 1;         // threads the walk may have, the calling one too
    std::size_t most_wanted = threads_when_waiting;  // where it waits
    std::vector<std::thread> helpers;
    bool closed = false;            // no more helpers: the walk is over
    bool open_ended = false;        // a shared walk that may be given more work
    std::vector<std::unique_ptr<Tree>> trees;  // as found, in any order
    // The trees still to open, taken one by one when the stack is empty, so
    // that a start directory of many holds few of them open at once.
    std::deque<Tree*> tops;
    std::vector<Order_Note> notes;
    std::uint64_t first_left = no_position;  // the first tree left, by position
    bool start_failed = false;      // the start directory's own sum passed the largest
    bool given_up = false;          // memory ran out
    bool read_start = false;        // the start directory is read, not only its trees walked
    std::uint64_t start_files = 0;
    std::uint64_t start_bytes = 0;
};

// What one thread gathers from a batch before it hands it to the pool.
struct Worker {
    std::unique_ptr<char[]> buffer{new char[batch_size]};
    std::vector<Dir_Task*> found;
    std::vector<std::unique_ptr<Tree>> trees;
    std::vector<Tree*> tops;
    std::vector<Order_Note> notes;
    std::uint64_t first_left = no_position;
    bool start_failed = false;
    // The calling thread's watch over whether the walk waits.
    bool watching = false;
    std::chrono::steady_clock::time_point watched;
    double active = 0;        // Reader_Active_Seconds then
    double idle_seconds = 0;  // waiting for work since then
};

double Seconds_Since(std::chrono::steady_clock::time_point then)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - then).count();
}

// The length of path before a subdirectory's separator: a root's path ("/",
// "C:\") already ends in it.
std::size_t Dir_Length(const std::string& path)
{
    return path.size() - (path.ends_with(Reader_Separator()) ? 1 : 0);
}

// The path of the directory at place, as the scanner forms it, with name
// after it where given.
std::string Path_Of(const Pool& pool, const Place* place, const char* name = nullptr, std::size_t length = 0)
{
    std::vector<const std::string*> names;
    for (; place != nullptr; place = place->up.get())
        names.push_back(&place->name);
    if (names.empty() && name == nullptr)
        return pool.start_path;
    char separator = Reader_Separator();
    std::string path = pool.start_path.substr(0, Dir_Length(pool.start_path));
    for (auto at = names.rbegin(); at != names.rend(); ++at)
        path.append(1, separator).append(**at);
    if (name != nullptr)
        path.append(1, separator).append(name, length);
    return path;
}

Order Order_Of(const Dir_Task* task)
{
    Order order;
    for (const Place* place = task->place.get(); place != nullptr; place = place->up.get())
        order.push_back(place->position);
    order.push_back(task->tree == nullptr ? order_start : order_trees);
    std::reverse(order.begin(), order.end());
    return order;
}

void Note(const Pool& pool, Worker& worker, const Dir_Task* task, Order order, const char* name,
          std::size_t length, int error)
{
    bool unreadable = name == nullptr;
    worker.notes.push_back({std::move(order), {unreadable, Path_Of(pool, task->place.get(), name, length), error}});
}

Dir_Task* New_Subdirectory(Dir_Task* task, const char* name, std::size_t length, std::uint64_t position,
                           Tree* tree)
{
    auto place = std::make_shared<const Place>(Place{task->place, std::string(name, length), position});
    return new Dir_Task{task, std::move(place), task->path_length + 1 + length, tree};
}

void Leave(Worker& worker, const Tree* tree)
{
    worker.first_left = std::min(worker.first_left, tree->position);
}

// Called with pool.lock held.
bool Is_Left(const Pool& pool, const Dir_Task* task)
{
    if (pool.given_up || pool.start_failed)
        return true;
    return task->tree != nullptr && task->tree->position >= pool.first_left;
}

// Lets go of count holds on task; the last closes its directory, or lets
// go of the task that lent it.
void Release(Dir_Task* task, std::size_t count = 1)
{
    if (count == 0 || task->holds.fetch_sub(count, std::memory_order_acq_rel) != count)
        return;
    if (task->lent_by != nullptr)
        Release(task->lent_by);
    else
        Reader_Close(task->dir);
    delete task;
}

// Called with pool.lock held, for a piece of work done or dropped.
void Count_Finished(Pool& pool)
{
    pool.progress.fetch_add(1, std::memory_order_relaxed);
    if (--pool.unfinished == 0)
        pool.work_ready.notify_all();
}

// Called with pool.lock held: a piece of work in a tree left is never done.
void Drop(Pool& pool, Dir_Task* task)
{
    if (task->dir != no_dir) {
        Release(task);  // the rest of an opened directory
    } else {
        Release(task->parent);
        delete task;
    }
    Count_Finished(pool);
}

// Called with pool.lock held: the piece of work on top of the stack, else
// the next tree to open, else nullptr.
Dir_Task* Pop_Task(Pool& pool)
{
    if (!pool.stack.empty()) {
        Dir_Task* task = pool.stack.back();
        pool.stack.pop_back();
        return task;
    }
    if (pool.tops.empty())
        return nullptr;
    Tree* tree = pool.tops.front();
    pool.tops.pop_front();
    return New_Subdirectory(pool.start, tree->name.c_str(), tree->name.size(), tree->position, tree);
}

// Called with pool.lock held: the next piece of work there is, dropping
// those in trees left; nullptr when there is none now.
Dir_Task* Next_Task(Pool& pool)
{
    while (Dir_Task* task = Pop_Task(pool)) {
        if (!Is_Left(pool, task))
            return task;
        Drop(pool, task);
    }
    return nullptr;
}

// The next piece of work, or nullptr when the walk is over.
Dir_Task* Take_Task(Pool& pool, Worker& worker)
{
    std::unique_lock hold(pool.lock);
    for (;;) {
        if (Dir_Task* task = Next_Task(pool))
            return task;
        if ((pool.unfinished == 0 && !pool.open_ended) || pool.given_up)
            return nullptr;
        auto since = std::chrono::steady_clock::now();
        ++pool.idle;
        pool.work_ready.wait(hold);
        --pool.idle;
        worker.idle_seconds += Seconds_Since(since);
    }
}

void Work(Pool& pool, Worker* calling) noexcept;

// Called with pool.lock held: starts a helper where work waits that no
// thread is idle for, up to the threads wanted. One that cannot be started
// leaves the same walk, only slower.
void Start_Helper(Pool& pool)
{
    std::size_t waiting = pool.stack.size() + pool.tops.size();
    if (pool.closed || waiting <= pool.idle || pool.helpers.size() + 1 >= pool.wanted)
        return;
    try {
        pool.helpers.emplace_back(Work, std::ref(pool), nullptr);
    } catch (const std::system_error&) {
        pool.wanted = pool.helpers.size() + 1;
    } catch (const std::bad_alloc&) {
        pool.wanted = pool.helpers.size() + 1;
    }
}

// Called with pool.lock held: puts pieces of work on the stack, the last
// on top, and wakes threads for them.
void Push_Work(Pool& pool, Dir_Task* const* tasks, std::size_t count)
{
    pool.stack.insert(pool.stack.end(), tasks, tasks + count);
    pool.unfinished += count;
    for (std::size_t i = 0; i < count && i < pool.idle; ++i)
        pool.work_ready.notify_one();
}

// Puts the rest of task's directory on the stack, for any thread, unless so
// much waits that it had better wait under the batch's subdirectories.
bool Hand_On_The_Rest(Pool& pool, Dir_Task* task)
{
    std::lock_guard hold(pool.lock);
    if (pool.stack.size() >= eager_below)
        return false;
    task->holds.fetch_add(1, std::memory_order_relaxed);
    Push_Work(pool, &task, 1);
    Start_Helper(pool);
    return true;
}

// Called with pool.lock held: takes what the worker gathered.
void Gather(Pool& pool, Worker& worker)
{
    pool.first_left = std::min(pool.first_left, worker.first_left);
    pool.start_failed = pool.start_failed || worker.start_failed;
    for (auto& tree : worker.trees)
        pool.trees.push_back(std::move(tree));
    pool.tops.insert(pool.tops.end(), worker.tops.begin(), worker.tops.end());
    pool.unfinished += worker.tops.size();
    for (std::size_t i = 0; i < worker.tops.size() && i < pool.idle; ++i)
        pool.work_ready.notify_one();
    for (auto& note : worker.notes)
        pool.notes.push_back(std::move(note));
    worker.trees.clear();
    worker.tops.clear();
    worker.notes.clear();
    worker.first_left = no_position;
}

// Finishes a batch of task: hands over what the worker gathered, keeps the
// first subdirectory found for this thread to walk next and puts the others
// on the stack, the second on top, and the rest of task, where it is still
// to be read, under them. With none found, returns the next piece of work
// there is, taken under the same lock: a tree of small directories is
// walked at one lock a directory.
Dir_Task* Hand_Out(Pool& pool, Worker& worker, Dir_Task* task, bool rest_to_read)
{
    std::vector<Dir_Task*>& found = worker.found;
    task->holds.fetch_add(found.size() + worker.tops.size() + rest_to_read, std::memory_order_relaxed);
    Dir_Task* next = nullptr;
    {
        std::lock_guard hold(pool.lock);
        Gather(pool, worker);
        if (rest_to_read)
            Push_Work(pool, &task, 1);
        if (!found.empty()) {
            std::reverse(found.begin() + 1, found.end());
            Push_Work(pool, found.data() + 1, found.size() - 1);
            next = found.front();
            ++pool.unfinished;
            if (Is_Left(pool, next)) {
                Drop(pool, next);
                next = nullptr;
            }
        }
        found.clear();
        Count_Finished(pool);
        if (next == nullptr)
            next = Next_Task(pool);
        Start_Helper(pool);  // for what waits beside this thread's next
    }
    Release(task);  // this batch's reading
    return next;
}

// Adds bytes to a tree's total; false past the largest.
bool Add_To_Tree(Tree* tree, std::uint64_t bytes)
{
    std::uint64_t old = tree->total.load(std::memory_order_relaxed);
    std::uint64_t sum;
    bool fits;
    do {
        sum = old;
        fits = Add_Within_Limit(sum, bytes);
    } while (!tree->total.compare_exchange_weak(old, sum, std::memory_order_relaxed));
    return fits;
}

// The files and bytes of one batch.
struct Batch_Sum {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    bool fits = true;
};

// A subdirectory found in task's directory at position: a tree of its own,
// to open in its turn, where task is the start directory. Left, with its
// tree, where its path would pass path_capacity.
void Found_Subdirectory(Worker& worker, Dir_Task* task, const char* name, std::size_t length,
                        std::uint64_t position)
{
    Tree* tree = task->tree;
    if (tree == nullptr) {
        worker.trees.push_back(std::make_unique<Tree>());
        tree = worker.trees.back().get();
        tree->name.assign(name, length);
        tree->position = position;
    }
    if (!Path_Fits(task->path_length, length))
        Leave(worker, tree);
    else if (task->tree == nullptr)
        worker.tops.push_back(tree);
    else
        worker.found.push_back(New_Subdirectory(task, name, length, position, tree));
}

// Examines the entries in the length bytes of the worker's buffer, read from
// task's directory, the first at position, into sum and the worker's
// findings. Stops where the tree is left: nothing more in it counts.
void List_Batch(Pool& pool, Worker& worker, Dir_Task* task, std::size_t length, std::uint64_t position,
                Batch_Sum& sum)
{
    const char* batch = worker.buffer.get();
    Entry_Place place = task->tree == nullptr ? in_start : in_tree;
    for (std::size_t at = 0; at < length; ++position) {
        Raw_Entry raw = Reader_Entry(batch, at);
        std::size_t here = at;
        at = raw.next;
        if (Is_Dot_Name(raw.name))
            continue;
        unsigned char attrib;
        std::uint64_t size;
        std::size_t name_length;
        int error = Reader_Examine(task->dir, batch, here, attrib, size, name_length);
        if (position % progress_every == 0)
            pool.progress.fetch_add(1, std::memory_order_relaxed);
        switch (Classify(raw.name, attrib, error, place)) {
        case entry_skip:
            break;
        case entry_note: {
            Order order = Order_Of(task);
            order.push_back(position);
            Note(pool, worker, task, std::move(order), raw.name, name_length, error);
            break;
        }
        case entry_walk:
            Found_Subdirectory(worker, task, raw.name, name_length, position);
            break;
        case entry_count:
            ++sum.files;
            sum.fits = Add_Within_Limit(sum.bytes, size) && sum.fits;
            break;
        }
        if (worker.first_left != no_position && task->tree != nullptr)
            return;
    }
}

// The entries in the length bytes of the worker's buffer.
std::uint64_t Entries_In(const Worker& worker, std::size_t length)
{
    std::uint64_t entries = 0;
    for (std::size_t at = 0; at < length; ++entries)
        at = Reader_Entry(worker.buffer.get(), at).next;
    return entries;
}

// Adds a batch's sum to its directory's tree, or to the start directory's
// files; a sum past the largest leaves the tree, or the start unlisted.
void Add_Batch(Pool& pool, Worker& worker, Dir_Task* task, const Batch_Sum& sum, bool first_batch)
{
    pool.count(first_batch, sum.files, sum.bytes);
    if (task->tree == nullptr) {
        std::lock_guard hold(pool.lock);
        pool.start_files += sum.files;
        worker.start_failed |= !sum.fits || !Add_Within_Limit(pool.start_bytes, sum.bytes);
        return;
    }
    task->tree->directories.fetch_add(first_batch, std::memory_order_relaxed);
    task->tree->files.fetch_add(sum.files, std::memory_order_relaxed);
    if (!sum.fits || !Add_To_Tree(task->tree, sum.bytes))
        Leave(worker, task->tree);
}

// The next batch of task's directory, which the calling thread holds, read
// into the worker's buffer.
struct Batch_Read {
    std::size_t length = 0;
    std::uint64_t position = 0;  // of its first entry
    std::uint64_t entries = 0;
    bool more_to_read = false;
};

// Reads the next batch of task's directory. A batch that filled less than
// half the buffer is most likely the whole directory, which one more read
// tells. A read that fails is noted, past the entries read before it.
Batch_Read Read_Entries(const Pool& pool, Worker& worker, Dir_Task* task)
{
    char* buffer = worker.buffer.get();
    int read_error = 0;
    long length = Reader_Read(task->dir, buffer, batch_size);
    bool more_to_read = length > 0;
    if (length < 0) {
        read_error = errno;
        length = 0;
    } else if (length > 0 && static_cast<std::size_t>(length) <= batch_size / 2) {
        long more = Reader_Read(task->dir, buffer + length, batch_size - static_cast<std::size_t>(length));
        if (more < 0)
            read_error = errno;
        more_to_read = more > 0;
        length += std::max(more, 0L);
    }
    std::uint64_t entries = Entries_In(worker, static_cast<std::size_t>(length));
    Batch_Read read{static_cast<std::size_t>(length), task->next_position, entries, more_to_read};
    task->next_position += entries;
    if (read_error != 0) {
        Order order = Order_Of(task);
        if (task->next_position != 0)
            order.push_back(task->next_position);
        Note(pool, worker, task, std::move(order), nullptr, 0, read_error);
    }
    return read;
}

// Called with pool.lock held: the threads that could take work now, idle or
// not started yet, where no work waits for them.
std::size_t Threads_To_Spare(const Pool& pool)
{
    if (!pool.stack.empty() || !pool.tops.empty() || pool.closed)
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
        auto* piece = new Dir_Task{nullptr, task->place, task->path_length, task->tree, task->dir};
        piece->listed = true;
        piece->lent_by = task;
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

// Reads the next batch of task's directory, which this thread holds, and
// totals it; only where there may be more is the rest handed on, at once
// unless much work waits. Returns the subdirectory this thread walks next,
// if any.
Dir_Task* Read_Batch(Pool& pool, Worker& worker, Dir_Task* task)
{
    bool first_batch = !std::exchange(task->listed, true);
    Batch_Read read = Read_Entries(pool, worker, task);
    bool rest_to_read = read.more_to_read && !Hand_On_The_Rest(pool, task);
    if (pool.open_ended)
        Lend_Pieces(pool, worker, task, read);
    Batch_Sum sum;
    List_Batch(pool, worker, task, read.length, read.position, sum);
    Add_Batch(pool, worker, task, sum, first_batch);
    return Hand_Out(pool, worker, task, rest_to_read);
}

// Totals the entries another walk read from task's directory, which that
// walk counts as a directory of its tree, as it does the rest of it.
Dir_Task* List_Given(Pool& pool, Worker& worker, Dir_Task* task)
{
    std::unique_ptr<Given_Batch> given = std::move(task->given);
    std::size_t length = std::min(given->entries.size(), batch_size);
    std::copy_n(given->entries.data(), length, worker.buffer.get());
    task->listed = true;
    Batch_Sum sum;
    List_Batch(pool, worker, task, length, given->position, sum);
    Add_Batch(pool, worker, task, sum, false);
    return Hand_Out(pool, worker, task, false);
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

// Opens task's directory, and reads its first batch where it may be read;
// returns the subdirectory this thread walks next, if any.
Dir_Task* Open_Task(Pool& pool, Worker& worker, Dir_Task* task)
{
    Dir_Access access;
    Dir_Handle dir = task->from_start ? Open_Along(task->parent->dir, task->place.get(), access)
                                      : Reader_Open(task->parent->dir, task->place->name.c_str(), access);
    Release(task->parent);
    task->parent = nullptr;
    if (dir == no_dir) {
        Leave(worker, task->tree);
        delete task;
        std::lock_guard hold(pool.lock);
        Gather(pool, worker);
        Count_Finished(pool);
        return nullptr;
    }
    task->dir = dir;
    task->holds.store(1, std::memory_order_relaxed);
    if (task->given != nullptr)
        return List_Given(pool, worker, task);
    if (access == access_read)
        return Read_Batch(pool, worker, task);
    // Nothing in it can be read; one it may only search is noted.
    if (access == access_search)
        Note(pool, worker, task, Order_Of(task), nullptr, 0, EACCES);
    Add_Batch(pool, worker, task, {}, true);
    return Hand_Out(pool, worker, task, false);
}

// Whether the calling thread, watched since the worker's watch began, was
// blocked for most of the time it had work: then the walk waits on the file
// system. Begins a new watch.
bool Waited(Worker& worker)
{
    double elapsed = Seconds_Since(worker.watched) - worker.idle_seconds;
    double active = Reader_Active_Seconds();
    bool waited = elapsed >= least_watched && active >= 0 && worker.active >= 0 &&
                  elapsed - (active - worker.active) > blocked_share * elapsed;
    worker.watched = std::chrono::steady_clock::now();
    worker.active = active;
    worker.idle_seconds = 0;
    return waited;
}

// Looks, every least_watched, whether the walk waits, and where it does,
// lets it grow once.
void Watch(Pool& pool, Worker& worker)
{
    if (!worker.watching || Seconds_Since(worker.watched) < least_watched)
        return;
    if (!Waited(worker))
        return;
    worker.watching = false;
    std::lock_guard hold(pool.lock);
    pool.wanted = std::max(pool.wanted, Reader_Threads_Allowed(pool.most_wanted));
    for (std::size_t i = 0; i < pool.stack.size(); ++i)
        Start_Helper(pool);
}

// A thread of the walk; the calling thread's also watches whether the walk
// waits. Memory running out here gives up the walk in threads, not the run:
// the walk one directory at a time, which needs less, goes on.
void Work(Pool& pool, Worker* calling) noexcept
{
    walk_thread = true;
    try {
        std::unique_ptr<Worker> own = calling == nullptr ? std::make_unique<Worker>() : nullptr;
        Worker& worker = calling != nullptr ? *calling : *own;
        for (Dir_Task* task = Take_Task(pool, worker); task != nullptr;) {
            if (task->dir == no_dir)
                task = Open_Task(pool, worker, task);
            else
                task = task->given != nullptr ? List_Given(pool, worker, task) : Read_Batch(pool, worker, task);
            Watch(pool, worker);
            if (task == nullptr)
                task = Take_Task(pool, worker);
        }
    } catch (const std::bad_alloc&) {
        std::lock_guard hold(pool.lock);
        pool.given_up = true;
        pool.work_ready.notify_all();
    }
    walk_thread = false;
}

// Waits for every helper; none starts once they are all joined.
void Join_Helpers(Pool& pool)
{
    for (std::size_t i = 0;; ++i) {
        std::thread helper;
        {
            std::lock_guard hold(pool.lock);
            if (i == pool.helpers.size()) {
                pool.closed = true;
                return;
            }
            helper = std::move(pool.helpers[i]);
        }
        helper.join();
    }
}

// Closes what a walk that gave up left on the stack.
void Drop_Stack(Pool& pool)
{
    std::lock_guard hold(pool.lock);
    while (!pool.stack.empty()) {
        Dir_Task* task = pool.stack.back();
        pool.stack.pop_back();
        Drop(pool, task);
    }
}

// Sums the parts of a tree that several walks found, or several roots of
// one walk, into one a position; a sum past the largest leaves the tree.
void Merge_Trees(Walk_Found& found)
{
    std::vector<Found_Tree>& trees = found.trees;
    auto by_position = [](const Found_Tree& a, const Found_Tree& b) { return a.position < b.position; };
    if (!std::is_sorted(trees.begin(), trees.end(), by_position))
        std::stable_sort(trees.begin(), trees.end(), by_position);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < trees.size(); ++i) {
        if (kept == 0 || trees[kept - 1].position != trees[i].position) {
            if (kept != i)
                trees[kept] = std::move(trees[i]);
            ++kept;
            continue;
        }
        Found_Tree& tree = trees[kept - 1];
        tree.directories += trees[i].directories;
        tree.files += trees[i].files;
        if (!Add_Within_Limit(tree.total, trees[i].total))
            found.first_left = std::min(found.first_left, tree.position);
    }
    trees.resize(kept);
}

// What the walk found, in no order yet.
Walk_Found Found(Pool& pool)
{
    Walk_Found found;
    found.given_up = pool.given_up;
    found.listed = pool.read_start && !pool.start_failed;
    found.files = pool.start_files;
    found.files_total = pool.start_bytes;
    found.first_left = pool.first_left;
    // In order here, where a pointer moves, so that Merge_Trees finds them so.
    std::sort(pool.trees.begin(), pool.trees.end(),
              [](const auto& a, const auto& b) { return a->position < b->position; });
    found.trees.reserve(pool.trees.size());
    for (const auto& tree : pool.trees)
        found.trees.push_back({tree->position, std::move(tree->name), tree->total, tree->directories, tree->files});
    found.notes = std::move(pool.notes);
    Merge_Trees(found);
    return found;
}

// The threads the walk may have, the calling one too: 0 where the system's
// limits leave room for none.
std::size_t Threads_Wanted()
{
    std::size_t cpus = Reader_Cpus();
    return Reader_Threads_Allowed(cpus > 1 ? std::min(cpus * threads_per_cpu, most_threads) : 1);
}

// Opens the start directory for the pool, which is to walk with up to
// threads threads; false where it cannot be opened.
bool Open_Start(Pool& pool, std::size_t threads)
{
    Dir_Handle start;
    if (!Reader_Open_Start(start, pool.start_path))
        return false;
    pool.start = new Dir_Task{nullptr, {}, Dir_Length(pool.start_path), nullptr, start};
    pool.start->holds.store(1, std::memory_order_relaxed);
    pool.wanted = threads;
    Reader_Size_Threads();
    return true;
}

// Called with pool.lock held: reads the start directory, as the first piece
// of work.
void Push_Start(Pool& pool)
{
    pool.read_start = true;
    Push_Work(pool, &pool.start, 1);
}

// Makes the calling thread's worker watch whether the walk waits, from now.
void Begin_Watch(Worker& worker)
{
    worker.watching = true;
    worker.watched = std::chrono::steady_clock::now();
    worker.active = Reader_Active_Seconds();
}

// Walks from the start directory with the calling thread, and with helpers
// as the work and the limits allow.
Trees_Walked Walk(Pool& pool, std::size_t threads)
{
    if (!Open_Start(pool, threads))
        return {};
    Worker worker;
    Begin_Watch(worker);
    {
        std::lock_guard hold(pool.lock);
        Push_Start(pool);
    }
    Work(pool, &worker);
    Join_Helpers(pool);
    Drop_Stack(pool);
    return In_Order(Found(pool));
}

// A task for dir, given by its path below the start directory, in a tree
// part of its own.
Dir_Task* Root_Task(const Pool& pool, const Shared_Dir& dir, Tree& tree)
{
    tree.name = dir.names.front();
    tree.position = dir.positions.front();
    std::shared_ptr<const Place> place;
    std::size_t length = Dir_Length(pool.start_path);
    for (std::size_t i = 0; i < dir.names.size(); ++i) {
        length += 1 + dir.names[i].size();
        place = std::make_shared<const Place>(Place{std::move(place), dir.names[i], dir.positions[i]});
    }
    auto* task = new Dir_Task{pool.start, std::move(place), length, &tree};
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
        const Tree* tree = pool.tops.back();
        pool.tops.pop_back();
        if (!pool.given_up && !pool.start_failed && tree->position < pool.first_left)
            taken.push_back({{tree->name}, {tree->position}});
        Release(pool.start);
        Count_Finished(pool);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pool.stack.size(); ++i) {
        Dir_Task* task = pool.stack[i];
        if (taken.size() < most && task->dir == no_dir && !Is_Left(pool, task)) {
            taken.push_back(Dir_Of(task));
            Release(task->parent);
            delete task;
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
        if (task->dir != no_dir && task->given == nullptr && task->tree != nullptr && !Is_Left(pool, task)) {
            pool.stack.erase(pool.stack.begin() + static_cast<std::ptrdiff_t>(i));
            return task;
        }
    }
    return nullptr;
}

// Reads up to most batches of the rest of task's directory, taken from the
// stack, for another walk to examine, and puts what is left of it back.
void Take_Batches(Pool& pool, Dir_Task* task, std::size_t most, std::vector<Shared_Dir>& taken)
{
    Worker worker;
    bool more_to_read = true;
    for (std::size_t i = 0; i < most && more_to_read; ++i) {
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
    if (more_to_read) {
        pool.stack.push_back(task);
        pool.work_ready.notify_one();
        return;
    }
    Count_Finished(pool);
    Release(task);
}

}  // namespace

// A shared walk: its pool, and the thread that works in it as the calling
// thread of walk_trees does, watching whether the walk waits.
struct Shared_Walk {
    Pool pool;
    Worker worker;
    std::thread watching;
};

namespace {

void Work_Watching(Shared_Walk& walk) noexcept
{
    Work(walk.pool, &walk.worker);
}

}  // namespace

Trees_Walked Walk_Alone(Progress_Count count)
{
    std::size_t threads = Threads_Wanted();
    if (threads == 0)
        return {};
    walk_thread = true;
    Trees_Walked walked;
    try {
        Pool pool;
        pool.count = count;
        walked = Walk(pool, threads);
    } catch (const std::bad_alloc&) {
        walked = {};
    }
    walk_thread = false;
    return walked;
}

Shared_Walk* Shared_Open(Progress_Count count, bool read_start, std::size_t most_threads)
{
    std::size_t threads = std::min(Threads_Wanted(), most_threads);
    if (threads == 0)
        return nullptr;
    auto walk = std::make_unique<Shared_Walk>();
    Pool& pool = walk->pool;
    pool.count = count;
    pool.most_wanted = most_threads;
    if (!Open_Start(pool, threads))
        return nullptr;
    {
        std::lock_guard hold(pool.lock);
        pool.open_ended = true;
        if (read_start) {
            pool.start->holds.fetch_add(1, std::memory_order_relaxed);  // its reading, besides the walk's
            Push_Start(pool);
        }
    }
    Begin_Watch(walk->worker);
    try {
        walk->watching = std::thread(Work_Watching, std::ref(*walk));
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
    std::vector<std::unique_ptr<Tree>> trees;
    std::vector<Dir_Task*> tasks;
    for (const Shared_Dir& dir : dirs) {
        trees.push_back(std::make_unique<Tree>());
        tasks.push_back(Root_Task(pool, dir, *trees.back()));
    }
    std::lock_guard hold(pool.lock);
    pool.start->holds.fetch_add(tasks.size(), std::memory_order_relaxed);
    for (auto& tree : trees)
        pool.trees.push_back(std::move(tree));
    Push_Work(pool, tasks.data(), tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i)
        Start_Helper(pool);  // at once: a batch given keeps a thread busy before it hands anything on
}

std::vector<Shared_Dir> Shared_Take(Shared_Walk& walk, std::size_t most, std::size_t most_batches)
{
    Pool& pool = walk.pool;
    std::vector<Shared_Dir> taken;
    Dir_Task* opened = nullptr;
    {
        std::lock_guard hold(pool.lock);
        Take_Unopened(pool, most, taken);
        if (taken.empty())
            opened = Take_Opened(pool);
    }
    if (opened != nullptr)
        Take_Batches(pool, opened, most_batches, taken);
    return taken;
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
    return {pool.stack.size() + pool.tops.size(), pool.idle, pool.unfinished > 0,
            pool.start_failed ? 0 : pool.first_left, pool.given_up,
            pool.progress.load(std::memory_order_relaxed)};
}

void Shared_End(Shared_Walk& walk)
{
    std::lock_guard hold(walk.pool.lock);
    walk.pool.open_ended = false;
    walk.pool.work_ready.notify_all();
}

Walk_Found Shared_Close(Shared_Walk* walk)
{
    Pool& pool = walk->pool;
    if (walk->watching.joinable())
        walk->watching.join();
    Join_Helpers(pool);
    Drop_Stack(pool);
    Release(pool.start);  // the walk's own hold
    Walk_Found found = Found(pool);
    delete walk;
    return found;
}

void Add_Found(Walk_Found& total, Walk_Found&& more)
{
    total.given_up = total.given_up || more.given_up;
    if (more.listed) {
        total.listed = true;
        total.files = more.files;
        total.files_total = more.files_total;
    }
    total.first_left = std::min(total.first_left, more.first_left);
    for (Found_Tree& tree : more.trees)
        total.trees.push_back(std::move(tree));
    for (Found_Note& note : more.notes)
        total.notes.push_back(std::move(note));
    Merge_Trees(total);
}

Trees_Walked In_Order(Walk_Found&& found)
{
    Trees_Walked walked;
    if (found.given_up || !found.listed)
        return walked;
    std::stable_sort(found.notes.begin(), found.notes.end(),
                     [](const Found_Note& a, const Found_Note& b) { return a.order < b.order; });
    walked.listed = true;
    walked.files = found.files;
    walked.files_total = found.files_total;
    walked.trees.reserve(found.trees.size());
    for (Found_Tree& tree : found.trees) {
        walked.trees.push_back({std::move(tree.name), tree.total, tree.directories, tree.files});
        walked.walked += tree.position < found.first_left;
    }
    for (Found_Note& note : found.notes) {
        bool in_tree_left = note.order[0] == order_trees && note.order[1] >= found.first_left;
        if (!in_tree_left)
            walked.notes.push_back(std::move(note.note));
    }
    return walked;
}

void give_up_walk_thread()
{
    if (walk_thread)
        throw std::bad_alloc();
}
