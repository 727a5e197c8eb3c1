// The walk in threads: the one place where the walk starts threads. A pool
// of them reads the start directory and walks its subdirectories' trees,
// taking one piece of work at a time from a shared stack: a directory to
// open, or the rest of one already open. A thread reads one batch of
// entries; where the directory may hold more, it puts the rest back on the
// stack before it examines the batch, so that a big directory is examined
// by as many threads as its batches keep busy, also where a file system
// delivers it a few entries at a time. Then it adds up the batch's files
// and pushes the batch's subdirectories, which are taken before the rest of
// their parent, so that few of them wait at any time. The first it keeps,
// so that a chain of directories stays with one thread. Entries are read
// and examined through dir_reader.hpp, and what becomes of each is decided
// by the walk's rules (walk_rules.hpp). The state and its protocol are in
// walk_pool.hpp; what a thread does with a piece of work it took is
// Do_Task's, where a walk shared with others hooks in (walk_shared.cpp).
//
// Nothing here ends the run or decides how it ends: a tree where anything
// would (see walk_trees.hpp) is left, with the trees after it, and no more
// work in them is done; the trees before it are finished, their totals in
// their rows of the start directory's list, and handed over with their
// notes, in the order of the walk one directory at a time.
#include "fs/walk_pool.hpp"

#include "fs/fs.hpp"
#include "fs/walk_rules.hpp"
#include "fs/walk_threads.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

namespace {

// Threads per CPU where the process may run on more than one: a cold cache
// wants requests in flight, and a warm one loses nothing by them; with a
// ceiling, past which threads only took memory.
constexpr std::size_t threads_per_cpu = 4;
constexpr std::size_t most_threads = 64;

// The calling thread watches, every least_watched, the share of the time
// it had work that it spent blocked: not running, nor waiting to run, which
// a busy CPU's threads do. Where that share is at least waiting_share in two
// watches running (not in one alone, as threads starting and meeting at the
// pool's lock can make it), or at least long_wait in one, the pool tries as
// many more threads as would keep a thread's CPU busy while it waits, were
// the waits spread evenly (1 / (1 - share) times as many, at least twice and
// at most most_step times), up to its most where it waits
// (threads_when_waiting). Where the walk then examines at least least_gain
// times the entries a second it did before, it keeps them and may try more
// again; otherwise the threads tried end as they finish their work, and the
// walk grows no more: past the requests a disk serves at once, more only
// cost.
constexpr double waiting_share = 0.1;
constexpr double long_wait = 0.5;
constexpr double most_step = 16;
constexpr double least_gain = 1.1;
constexpr double least_watched = 0.05;  // seconds, so that noise cannot decide

// Pieces of work on the stack past which the rest of a directory waits
// under its batch's subdirectories instead of over them, so that those
// waiting to be opened stay few in a directory of a million.
constexpr std::size_t eager_below = 4096;

constexpr std::uint64_t progress_every = 64;

// Batches longer than this give their buffer's memory back once examined,
// so that what the threads hold does not grow with the start directory's
// batches that each read in turn.
constexpr std::size_t forget_above = batch_size / 4;

// A batch's entries are told apart by row_bits bits of a tree's position.
static_assert(batch_size <= std::size_t{1} << row_bits);
constexpr std::uint64_t row_mask = (std::uint64_t{1} << row_bits) - 1;

// Whether the calling thread works for a pool (see give_up_walk_thread).
thread_local bool walk_thread = false;

// What the trees of rows this thread ended found, added up: to the pool's
// once it leaves the walk, so that the threads do not meet a tree at a time.
thread_local Row_Sums rows_ended;

double Seconds_Since(std::chrono::steady_clock::time_point then)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - then).count();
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
    char separator = path_separator();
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
    return In_Tree(new Dir_Task{task, std::move(place), task->path_length + 1 + length, tree});
}

void Leave_At(Worker& worker, std::uint64_t position)
{
    worker.first_left = std::min(worker.first_left, position);
}

void Leave(Worker& worker, const Tree* tree)
{
    Leave_At(worker, tree->position);
}

// Adds bytes to sum; false past the largest.
bool Add_To(std::atomic<std::uint64_t>& sum, std::uint64_t bytes)
{
    std::uint64_t old = sum.load(std::memory_order_relaxed);
    std::uint64_t added;
    bool fits;
    do {
        added = old;
        fits = Add_Within_Limit(added, bytes);
    } while (!sum.compare_exchange_weak(old, added, std::memory_order_relaxed));
    return fits;
}

// Adds the sums of the rows this thread ended to the pool's.
void Add_Rows_Ended(Pool& pool)
{
    std::lock_guard hold(pool.done_lock);
    Row_Sums& sums = pool.rows_ended;
    sums.directories += rows_ended.directories;
    sums.files += rows_ended.files;
    sums.fits = Add_Within_Limit(sums.bytes, rows_ended.bytes) && sums.fits && rows_ended.fits;
    rows_ended = {};
}

// Puts what the tree of a row of batch counted beside the row, in as few
// bytes as most trees need.
void Count_Row(Pool& pool, Row_Batch& batch, std::size_t index, std::uint64_t directories, std::uint64_t files)
{
    if (directories < counts_elsewhere && files < counts_elsewhere) {
        batch.counts[index] = {static_cast<std::uint16_t>(directories), static_cast<std::uint16_t>(files)};
        return;
    }
    batch.counts[index] = {counts_elsewhere, counts_elsewhere};
    std::lock_guard hold(pool.done_lock);
    batch.large[index] = {directories, files};
}

// Ends tree, whose last directory is done: what it found goes to its row,
// or, for a part of a shared walk, to the parts the walk hands back.
void Finish_Tree(Pool& pool, Tree* tree)
{
    std::uint64_t total = tree->total.load(std::memory_order_relaxed);
    std::uint64_t directories = tree->directories.load(std::memory_order_relaxed);
    std::uint64_t files = tree->files.load(std::memory_order_relaxed);
    if (pool.shared) {
        std::lock_guard hold(pool.done_lock);
        pool.parts.push_back({tree->position, std::move(tree->name), total, directories, files});
    } else {
        Set_Dir_Row_Total(tree->row, total);
        Count_Row(pool, *tree->batch, tree->position & row_mask, directories, files);
        rows_ended.directories += directories;
        rows_ended.files += files;
        rows_ended.fits = Add_Within_Limit(rows_ended.bytes, total) && rows_ended.fits;
    }
    delete tree;
}

// Called with pool.lock held: a piece of work in a tree left is never done.
void Drop(Pool& pool, Dir_Task* task)
{
    if (task->dir != no_dir) {
        Release(pool, task);  // the rest of an opened directory
    } else {
        Release(pool, task->parent);
        Delete_Task(pool, task);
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
    while (!pool.tops.empty()) {
        std::uint64_t position;
        Row_Batch* batch = pool.tops.front().batch;
        Dir_Row row = Next_Top(pool, false, position);
        if (Tree_Left(pool, position)) {
            Release(pool, pool.start);  // what its row held
            Count_Finished(pool);
            continue;
        }
        auto* tree = new Tree{position, batch, row};
        const char* name = Dir_Row_Name(row);
        return New_Subdirectory(pool.start, name, std::strlen(name), position, tree);
    }
    return nullptr;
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

// The next piece of work, or nullptr when the walk is over, or, for a
// helper that may end, where the walk has more threads than it wants.
Dir_Task* Take_Task(Pool& pool, Worker& worker, bool may_end)
{
    std::unique_lock hold(pool.lock);
    if (may_end && pool.running > pool.wanted) {
        --pool.running;
        return nullptr;
    }
    for (;;) {
        if (Dir_Task* task = Next_Task(pool))
            return task;
        if ((pool.unfinished == 0 && !pool.more_to_come) || pool.given_up)
            return nullptr;
        auto since = std::chrono::steady_clock::now();
        ++pool.idle;
        pool.work_ready.wait(hold);
        --pool.idle;
        worker.idle_seconds += Seconds_Since(since);
    }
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

// Finishes a batch of task: hands over what the worker gathered, keeps the
// first subdirectory found for this thread to walk next and puts the others
// on the stack, the second on top, and the rest of task, where it is still
// to be read, under them. With none found, returns the next piece of work
// there is, taken under the same lock: a tree of small directories is
// walked at one lock a directory.
Dir_Task* Hand_Out(Pool& pool, Worker& worker, Dir_Task* task, bool rest_to_read)
{
    std::vector<Dir_Task*>& found = worker.found;
    task->holds.fetch_add(found.size() + worker.rows.rows + rest_to_read, std::memory_order_relaxed);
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
    Release(pool, task);  // this batch's reading
    return next;
}

// The files and bytes of one batch.
struct Batch_Sum {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    bool fits = true;
};

// A subdirectory found in task's directory at position: a row, its tree to
// open in its turn, where task is the start directory. Left, with its tree,
// where its path would pass path_capacity.
void Found_Subdirectory(Worker& worker, Dir_Task* task, const char* name, std::size_t length,
                        std::uint64_t position)
{
    if (task->tree == nullptr) {
        std::uint64_t row = Row_Position(worker.rows_batch, worker.rows.rows);
        Append_Dir_Row(worker.rows, name, length);
        if (!Path_Fits(task->path_length, length))
            Leave_At(worker, row);
    } else if (!Path_Fits(task->path_length, length)) {
        Leave(worker, task->tree);
    } else {
        worker.found.push_back(New_Subdirectory(task, name, length, position, task->tree));
    }
}

// Examines the entries in the length bytes of the worker's buffer, read from
// task's directory, the first at position, into sum and the worker's
// findings. Stops where the tree is left: nothing more in it counts.
void List_Batch(Pool& pool, Worker& worker, Dir_Task* task, std::size_t length, std::uint64_t position,
                Batch_Sum& sum)
{
    const char* batch = worker.buffer.get();
    Entry_Place place = task->tree == nullptr ? in_start : in_tree;
    std::uint64_t first = position;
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
        if (worker.first_left != no_tree_left && task->tree != nullptr)
            break;
    }
    pool.examined.fetch_add(position - first, std::memory_order_relaxed);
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
        if (!sum.fits || !Add_Within_Limit(pool.start_bytes, sum.bytes)) {
            worker.start_failed = true;
            worker.first_left = 0;  // every tree, with the start directory
        }
        return;
    }
    task->tree->directories.fetch_add(first_batch, std::memory_order_relaxed);
    task->tree->files.fetch_add(sum.files, std::memory_order_relaxed);
    if (!sum.fits || !Add_To(task->tree->total, sum.bytes))
        Leave(worker, task->tree);
}

// What one watch of the calling thread saw.
struct Watched {
    bool told = false;   // it had work long enough, and the scheduler told
    double blocked = 0;  // share of the time it had work
    double rate = 0;     // entries the walk examined a second
};

// Ends the calling thread's watch and begins a new one.
Watched End_Watch(Pool& pool, Worker& worker)
{
    double seconds = Seconds_Since(worker.watched);
    double elapsed = seconds - worker.idle_seconds;
    double active = Reader_Active_Seconds();
    std::uint64_t examined = pool.examined.load(std::memory_order_relaxed);
    Watched seen;
    seen.told = elapsed >= least_watched && active >= 0 && worker.active >= 0;
    if (seen.told)
        seen.blocked = std::min((elapsed - (active - worker.active)) / elapsed, 1.0);
    seen.rate = static_cast<double>(examined - worker.examined) / seconds;
    worker.watched = std::chrono::steady_clock::now();
    worker.active = active;
    worker.idle_seconds = 0;
    worker.examined = examined;
    return seen;
}

// Looks, every least_watched, whether the threads last tried paid, and
// whether the walk waits; tries more where it waits and they did.
void Watch(Pool& pool, Worker& worker)
{
    if (!worker.watching || Seconds_Since(worker.watched) < least_watched)
        return;
    Watched seen = End_Watch(pool, worker);
    if (!seen.told)
        return;
    std::lock_guard hold(pool.lock);
    if (worker.rate_before > 0 && seen.rate < least_gain * worker.rate_before) {
        pool.wanted = std::min(pool.wanted, worker.wanted_before);
        worker.watching = false;
        return;
    }
    worker.rate_before = 0;
    bool waited_before = std::exchange(worker.waited, seen.blocked >= waiting_share);
    if (!worker.waited || (!waited_before && seen.blocked < long_wait))
        return;
    std::size_t allowed = Reader_Threads_Allowed(pool.most_wanted);
    if (pool.wanted >= allowed) {
        worker.watching = false;
        return;
    }
    double step = std::clamp(1 / (1 - seen.blocked), 2.0, most_step);
    worker.rate_before = seen.rate;
    worker.wanted_before = pool.wanted;
    pool.wanted = std::min(static_cast<std::size_t>(static_cast<double>(pool.wanted) * step + 0.5), allowed);
    for (std::size_t i = 0; i < pool.stack.size() + pool.tops_waiting; ++i)
        Start_Helper(pool);
}

// Walks from the start directory with the calling thread, and with helpers
// as the work and the limits allow, into list.
Trees_Walked Walk(Pool& pool, std::size_t threads, Dir_List& list)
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
    Add_Rows_Ended(pool);
    return In_Order(Found(pool), list);
}

// Called with pool.lock held: puts the rows the worker found in a batch of
// the start directory in the pool's, their trees to be opened in turn.
void Put_Rows(Pool& pool, Worker& worker)
{
    std::size_t count = worker.rows.rows;
    Row_Batch& batch = pool.rows[worker.rows_batch];
    batch.counts.resize(count);
    batch.rows = std::move(worker.rows);
    pool.tops.push_back({worker.rows_batch, &batch, First_Dir_Row(batch.rows)});
    pool.tops_waiting += count;
    pool.unfinished += count;
    for (std::size_t i = 0; i < count && i < pool.idle; ++i)
        pool.work_ready.notify_one();
}

}  // namespace

std::size_t Dir_Length(const std::string& path)
{
    return path.size() - (path.ends_with(path_separator()) ? 1 : 0);
}

void Release(Pool& pool, Dir_Task* task, std::size_t count)
{
    if (count == 0 || task->holds.fetch_sub(count, std::memory_order_acq_rel) != count)
        return;
    if (task->parent != nullptr)
        Release(pool, task->parent);
    else
        Reader_Close(task->dir);
    Delete_Task(pool, task);
}

Dir_Task* In_Tree(Dir_Task* task)
{
    if (task->tree != nullptr)
        task->tree->tasks.fetch_add(1, std::memory_order_relaxed);
    return task;
}

void Delete_Task(Pool& pool, Dir_Task* task)
{
    Tree* tree = task->tree;
    delete task;
    if (tree != nullptr && tree->tasks.fetch_sub(1, std::memory_order_acq_rel) == 1)
        Finish_Tree(pool, tree);
}

Dir_Row Next_Top(Pool& pool, bool last, std::uint64_t& position)
{
    Row_Tops& tops = last ? pool.tops.back() : pool.tops.front();
    Dir_Row row = Next_Dir_Row(tops.next);
    position = Row_Position(tops.first, tops.index++);
    --pool.tops_waiting;
    if (tops.index == tops.batch->rows.rows) {
        if (last)
            pool.tops.pop_back();
        else
            pool.tops.pop_front();
    }
    return row;
}

void Count_Finished(Pool& pool)
{
    pool.progress.fetch_add(1, std::memory_order_relaxed);
    if (--pool.unfinished == 0)
        pool.work_ready.notify_all();
}

bool Tree_Left(const Pool& pool, std::uint64_t position)
{
    return pool.given_up || position >= pool.first_left;
}

bool Is_Left(const Pool& pool, const Dir_Task* task)
{
    if (task->tree == nullptr)
        return pool.given_up || pool.start_failed;
    return Tree_Left(pool, task->tree->position);
}

// One that cannot be started leaves the same walk, only slower.
void Start_Helper(Pool& pool)
{
    std::size_t waiting = pool.stack.size() + pool.tops_waiting;
    if (pool.closed || waiting <= pool.idle || pool.helpers.size() + 1 >= pool.wanted)
        return;
    try {
        pool.helpers.emplace_back(Work, std::ref(pool), nullptr);
        ++pool.running;
    } catch (const std::system_error&) {
        pool.wanted = pool.helpers.size() + 1;
    } catch (const std::bad_alloc&) {
        pool.wanted = pool.helpers.size() + 1;
    }
}

void Push_Work(Pool& pool, Dir_Task* const* tasks, std::size_t count)
{
    pool.stack.insert(pool.stack.end(), tasks, tasks + count);
    pool.unfinished += count;
    for (std::size_t i = 0; i < count && i < pool.idle; ++i)
        pool.work_ready.notify_one();
}

void Gather(Pool& pool, Worker& worker)
{
    pool.first_left = std::min(pool.first_left, worker.first_left);
    pool.start_failed = pool.start_failed || worker.start_failed;
    if (worker.rows.rows > 0)
        Put_Rows(pool, worker);
    for (auto& note : worker.notes)
        pool.notes.push_back(std::move(note));
    worker.notes.clear();
    worker.first_left = no_tree_left;
}

// A batch that filled less than half the buffer is most likely the whole
// directory, which one more read tells. A read that fails is noted, past
// the entries read before it.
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

Dir_Task* Open_Task(Pool& pool, Worker& worker, Dir_Task* task)
{
    Dir_Access access;
    Dir_Handle dir = Reader_Open(task->parent->dir, task->place->name.c_str(), access);
    return Opened(pool, worker, task, dir, access);
}

Dir_Task* Opened(Pool& pool, Worker& worker, Dir_Task* task, Dir_Handle dir, Dir_Access access)
{
    Release(pool, task->parent);
    task->parent = nullptr;
    if (dir == no_dir) {
        Leave(worker, task->tree);
        Delete_Task(pool, task);
        std::lock_guard hold(pool.lock);
        Gather(pool, worker);
        Count_Finished(pool);
        return nullptr;
    }
    task->dir = dir;
    task->holds.store(1, std::memory_order_relaxed);
    if (access == access_read)
        return task;
    // Nothing in it can be read; one it may only search is noted.
    if (access == access_search)
        Note(pool, worker, task, Order_Of(task), nullptr, 0, EACCES);
    return Total_Entries(pool, worker, task, 0, 0, true, false);
}

Batch_Read Read_Batch(Pool& pool, Worker& worker, Dir_Task* task)
{
    bool first_batch = !std::exchange(task->listed, true);
    Batch_Read read = Read_Entries(pool, worker, task);
    read.first_batch = first_batch;
    if (task->tree == nullptr)
        worker.rows_batch = read.position;
    read.rest_to_read = read.more_to_read && !Hand_On_The_Rest(pool, task);
    return read;
}

Dir_Task* Total_Entries(Pool& pool, Worker& worker, Dir_Task* task, std::size_t length,
                        std::uint64_t position, bool first_batch, bool rest_to_read)
{
    Batch_Sum sum;
    List_Batch(pool, worker, task, length, position, sum);
    if (length > forget_above)
        Reader_Forget(worker.buffer.get(), batch_size);
    Add_Batch(pool, worker, task, sum, first_batch);
    return Hand_Out(pool, worker, task, rest_to_read);
}

// Memory running out here gives up the walk in threads, not the run: the
// walk one directory at a time, which needs less, goes on.
void Work(Pool& pool, Worker* calling) noexcept
{
    walk_thread = true;
    try {
        std::unique_ptr<Worker> own = calling == nullptr ? std::make_unique<Worker>() : nullptr;
        Worker& worker = calling != nullptr ? *calling : *own;
        bool may_end = calling == nullptr;
        for (Dir_Task* task = Take_Task(pool, worker, may_end); task != nullptr;) {
            task = Do_Task(pool, worker, task);
            Watch(pool, worker);
            if (task == nullptr)
                task = Take_Task(pool, worker, may_end);
        }
        Add_Rows_Ended(pool);
    } catch (const std::bad_alloc&) {
        std::lock_guard hold(pool.lock);
        pool.given_up = true;
        pool.work_ready.notify_all();
    }
    walk_thread = false;
}

std::thread Start_Calling(Pool& pool, Worker& worker)
{
    return std::thread(Work, std::ref(pool), &worker);
}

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

void Drop_Stack(Pool& pool)
{
    std::lock_guard hold(pool.lock);
    while (!pool.stack.empty()) {
        Dir_Task* task = pool.stack.back();
        pool.stack.pop_back();
        Drop(pool, task);
    }
}

Walk_Found Found(Pool& pool)
{
    Walk_Found found;
    found.given_up = pool.given_up;
    found.listed = pool.read_start && !pool.start_failed;
    found.files = pool.start_files;
    found.files_total = pool.start_bytes;
    found.first_left = pool.first_left;
    found.rows = std::move(pool.rows);
    found.ended = pool.rows_ended;
    found.trees = std::move(pool.parts);
    found.notes = std::move(pool.notes);
    return found;
}

std::size_t Threads_Wanted()
{
    std::size_t cpus = Reader_Cpus();
    return Reader_Threads_Allowed(cpus > 1 ? std::min(cpus * threads_per_cpu, most_threads) : 1);
}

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

void Push_Start(Pool& pool)
{
    pool.read_start = true;
    Push_Work(pool, &pool.start, 1);
}

void Begin_Watch(Worker& worker)
{
    worker.watching = true;
    worker.watched = std::chrono::steady_clock::now();
    worker.active = Reader_Active_Seconds();
}

Trees_Walked Walk_Alone(Dir_List& list, Progress_Count count)
{
    std::size_t threads = Threads_Wanted();
    if (threads == 0)
        return {};
    walk_thread = true;
    Trees_Walked walked;
    try {
        Pool pool;
        pool.count = count;
        walked = Walk(pool, threads, list);
    } catch (const std::bad_alloc&) {
        walked = {};
        list = {};
    }
    walk_thread = false;
    return walked;
}

void give_up_walk_thread()
{
    if (walk_thread)
        throw std::bad_alloc();
}
