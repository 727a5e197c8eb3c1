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
// work in them is done; the trees before it are finished and handed over
// with their notes, in the order of the walk one directory at a time.
#include "fs/walk_pool.hpp"

#include "fs/fs.hpp"
#include "fs/walk_rules.hpp"
#include "fs/walk_threads.hpp"

#include <algorithm>
#include <cerrno>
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

// Whether the calling thread works for a pool (see give_up_walk_thread).
thread_local bool walk_thread = false;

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
    return new Dir_Task{task, std::move(place), task->path_length + 1 + length, tree};
}

void Leave(Worker& worker, const Tree* tree)
{
    worker.first_left = std::min(worker.first_left, tree->position);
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
    if (!sum.fits || !Add_To_Tree(task->tree, sum.bytes))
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
    for (std::size_t i = 0; i < pool.stack.size(); ++i)
        Start_Helper(pool);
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

}  // namespace

std::size_t Dir_Length(const std::string& path)
{
    return path.size() - (path.ends_with(path_separator()) ? 1 : 0);
}

void Release(Dir_Task* task, std::size_t count)
{
    if (count == 0 || task->holds.fetch_sub(count, std::memory_order_acq_rel) != count)
        return;
    if (task->parent != nullptr)
        Release(task->parent);
    else
        Reader_Close(task->dir);
    delete task;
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
    std::size_t waiting = pool.stack.size() + pool.tops.size();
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
    read.rest_to_read = read.more_to_read && !Hand_On_The_Rest(pool, task);
    return read;
}

Dir_Task* Total_Entries(Pool& pool, Worker& worker, Dir_Task* task, std::size_t length,
                        std::uint64_t position, bool first_batch, bool rest_to_read)
{
    Batch_Sum sum;
    List_Batch(pool, worker, task, length, position, sum);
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
    } catch (const std::bad_alloc&) {
        std::lock_guard hold(pool.lock);
        pool.given_up = true;
        pool.work_ready.notify_all();
    }
    walk_thread = false;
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
    // In order here, where a pointer moves, so that those who add walks up
    // find them so.
    std::sort(pool.trees.begin(), pool.trees.end(),
              [](const auto& a, const auto& b) { return a->position < b->position; });
    found.trees.reserve(pool.trees.size());
    for (const auto& tree : pool.trees)
        found.trees.push_back({tree->position, std::move(tree->name), tree->total, tree->directories, tree->files});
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

void give_up_walk_thread()
{
    if (walk_thread)
        throw std::bad_alloc();
}
