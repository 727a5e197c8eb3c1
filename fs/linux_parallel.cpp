// The walk of all subdirectories at once on Linux, by a pool of threads.
// Each thread takes one piece of work at a time from a shared stack: a
// directory to open, or the next batch of one already open. It reads one
// batch of entries with getdents64 and, before it examines them, puts the
// rest of the directory back on the stack, so that a big directory is
// examined by as many threads as its batches keep busy; then it adds up the
// batch's files and pushes the batch's subdirectories, which are taken
// before the rest of their parent, so that few of them wait at any time. A
// directory keeps its descriptor while it is being read or a subdirectory
// found in it is not yet opened. The process's current directory is never
// changed; directories are entered and examined as the Linux binding does
// (linux_dirs.hpp), and the walk's rules are the scanner's own.
//
// Nothing here ends the run or decides how it ends: a tree where anything
// would (see walk_trees.hpp) is left, with the trees after it, and no more
// work in them is done; the trees before it are finished and handed over.
#include "fs/fs.hpp"
#include "fs/linux_dirs.hpp"
#include "fs/posix_levels.hpp"
#include "fs/walk_trees.hpp"
#include "scan/notice.hpp"
#include "scan/scan.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <system_error>
#include <time.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Threads per CPU where the process may run on more than one. A warm cache
// is walked about as fast with one thread per CPU as with four (the
// million-file tree: 0.22 to 0.24 s on 15 CPUs, 1.37 to 1.60 s on two, four
// being fastest), while a cold cache wants requests in flight: 1.6 s with
// one thread per CPU, 1.25 s with two, 1.05 s with four, and no less with
// eight (1.15 s), which only took more memory (5.5 MiB resident against
// 3.6): hence a ceiling too.
constexpr std::size_t threads_per_cpu = 4;
constexpr std::size_t most_threads = 64;

// Where the walk waits on the file system (a cold cache, a network share,
// FUSE), requests in flight count, not CPUs: a thread that waits leaves its
// CPU idle. So the walk starts with the threads above, on one CPU with the
// calling thread alone (which walks a warm cache as fast as the walk one
// directory at a time: 1.54 s against 1.53 on the million-file tree), and
// grows to threads_when_waiting once it has waited: where, over at least
// least_waited, the process ran for less than a quarter of the time its
// CPUs had. A FUSE share that waits 200 microseconds a request, 105,000
// entries: on one CPU 29.8 s one directory at a time, 1.7 s grown; on 15,
// 0.80 s with 60 threads, 0.76 with 128, 0.53 with 256 (gdu 0.93).
constexpr std::size_t threads_when_waiting = 256;
constexpr double waiting_share = 0.75;    // of the time the CPUs had, not running
constexpr double least_waited = 0.05;     // seconds, so that noise cannot decide

// Descriptors a thread may need in the worst usual case: the directory it
// reads, and the parents still waiting for their subdirectories to be
// opened. Below one thread's worth the sequential walk runs instead.
constexpr std::size_t descriptors_per_thread = 4;
constexpr std::size_t descriptors_kept = 8;  // standard streams and the binding's own

// A thread keeps no recursion: a batch's entry and a stat at a time (a
// mebibyte is the least ThreadSanitizer takes). The C library's default of
// 8 MiB each would take the address space of a process whose limit the
// sequential walk fits in.
constexpr std::size_t thread_stack_size = 1024 * 1024;
// The threads share the heap's one arena: every further arena reserves
// 64 MiB of address space, and keeps it after the walk.
constexpr int heap_arenas = 1;

// Address space kept for the rest of the run where the system limits it:
// the sequential walk, which takes over where the threads give up, must
// still find its memory. Each thread takes its stack and a little heap.
constexpr std::size_t address_space_kept = 64 << 20;
constexpr std::size_t address_space_per_thread = thread_stack_size + (256 << 10);

// Pieces of work on the stack below which the rest of a big directory is
// read on at once, over its subdirectories found so far: past it, under
// them, so that the subdirectories waiting to be opened (about 200 bytes
// each) stay few in a directory of a million.
constexpr std::size_t eager_below = 4096;

// The soft descriptor limit, as the binding has raised it.
std::size_t Descriptor_Limit()
{
    rlimit limit;
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 ? static_cast<std::size_t>(limit.rlim_cur) : 0;
}

// The threads a limit on the address space leaves room for.
std::size_t Address_Space_Allows()
{
    rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return threads_when_waiting;
    auto space = static_cast<std::size_t>(limit.rlim_cur);
    return space > address_space_kept ? (space - address_space_kept) / address_space_per_thread : 0;
}

double Seconds(clockid_t clock)
{
    timespec now;
    return clock_gettime(clock, &now) == 0 ? static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 : 0.0;
}

// A moment, by the clock and by the CPU time the process had used by then.
struct Moment {
    double wall = 0;
    double ran = 0;
};

Moment Now()
{
    return {Seconds(CLOCK_MONOTONIC), Seconds(CLOCK_PROCESS_CPUTIME_ID)};
}

// Whether the walk waited since then, on so many CPUs (see above).
bool Waited_Since(const Moment& since, std::size_t cpus)
{
    Moment now = Now();
    double elapsed = now.wall - since.wall;
    double had = elapsed * static_cast<double>(cpus);
    return elapsed >= least_waited && had - (now.ran - since.ran) > waiting_share * had;
}

// Of the threads wanted, those the descriptors and the address space allow.
std::size_t Affordable(std::size_t wanted)
{
    std::size_t limit = Descriptor_Limit();
    std::size_t descriptors = limit > descriptors_kept ? (limit - descriptors_kept) / descriptors_per_thread : 0;
    return std::min({wanted, descriptors, Address_Space_Allows()});
}

// Gives the threads started from now on small stacks, and the heap few
// arenas.
void Size_Threads()
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return;
    if (pthread_attr_setstacksize(&attributes, thread_stack_size) == 0)
        pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
    mallopt(M_ARENA_MAX, heap_arenas);
}

// A directory's name and the place of the one it lies in: with those above
// it, its path. Shared by the places below it, so that a place costs the
// same at any depth.
struct Walk_Place {
    std::shared_ptr<const Walk_Place> up;  // empty for a top directory
    std::string name;
};
using Place = std::shared_ptr<const Walk_Place>;

// A directory to open and, once opened, to read batch by batch.
struct Dir_Task {
    Dir_Task* parent;  // until opened
    Place place;       // empty for the start directory
    std::size_t path_length;  // of its path as the sequential walk forms it
    std::size_t tree;         // the index of the top directory it lies in
    Dir_Node* tree_node;      // and that directory's node
    int fd = -1;              // once opened
    bool listed = false;      // its first batch read
    // While opened: its reading, and the subdirectories found in it and not
    // yet opened, each holding it. The last to let go closes it.
    std::atomic<std::size_t> holds{0};
};

// The state of the one walk of a run, shared by its threads.
struct Walk_State {
    std::mutex lock;
    std::condition_variable work_ready;
    std::vector<Dir_Task*> stack;  // the next piece of work on top
    // The top directories, taken one by one when the stack is empty, so that
    // a start directory of many holds few of them at once.
    Dir_Task* start = nullptr;
    std::string start_path;
    Dir_Node* next_top = nullptr;
    std::size_t top_count = 0;  // up to the first whose path is too long
    std::size_t tops_taken = 0;
    std::size_t unfinished = 0;  // pieces of work taken or on the stack
    std::size_t first_left = 0;  // this tree and those after it are left
    bool given_up = false;       // memory ran out
    std::size_t idle = 0;        // threads waiting for work
    // Touched by the calling thread alone.
    std::vector<std::thread> helpers;
    std::size_t cpus = 1;
    Moment watched;  // since when the walk has been watched for waiting
};

Walk_State walk;

// The path of the directory at place, as the sequential walk forms it,
// with name after it where given.
std::string Path_Of(const Walk_Place* place, const char* name = nullptr)
{
    std::vector<const std::string*> names;
    for (; place != nullptr; place = place->up.get())
        names.push_back(&place->name);
    std::string path = walk.start_path == "/" ? "" : walk.start_path;
    for (auto at = names.rbegin(); at != names.rend(); ++at)
        path += '/' + **at;
    if (name != nullptr)
        path = path + '/' + name;
    return path.empty() ? "/" : path;
}

// The length of task's path before a subdirectory's separator: the path "/"
// already ends in it.
std::size_t Dir_Length(const Dir_Task* task)
{
    return task->path_length == 1 ? 0 : task->path_length;
}

Dir_Task* New_Subdirectory(Dir_Task* task, const char* name, std::size_t name_length)
{
    auto place = std::make_shared<const Walk_Place>(Walk_Place{task->place, name});
    return new Dir_Task{task, std::move(place), Dir_Length(task) + 1 + name_length, task->tree,
                        task->tree_node};
}

// Leaves tree and every tree after it.
void Leave_From(std::size_t tree)
{
    std::lock_guard hold(walk.lock);
    walk.first_left = std::min(walk.first_left, tree);
}

// Leaves every tree, finished or not, and stops every thread: memory ran
// out, and a piece of work may be lost, which nobody then waits for.
void Give_Up()
{
    std::lock_guard hold(walk.lock);
    walk.first_left = 0;
    walk.given_up = true;
    walk.work_ready.notify_all();
}

// Called with walk.lock held.
bool Is_Left(const Dir_Task* task)
{
    return task->tree >= walk.first_left;
}

void Add_To_Tree(const Dir_Task* task, std::uint64_t bytes)
{
    std::atomic_ref<std::uint64_t> total(task->tree_node->total);
    std::uint64_t old = total.load(std::memory_order_relaxed);
    std::uint64_t sum;
    bool fits;
    do {
        sum = old;
        fits = Add_Within_Limit(sum, bytes);
    } while (!total.compare_exchange_weak(old, sum, std::memory_order_relaxed));
    if (!fits)
        Leave_From(task->tree);
}

// Lets go of count holds on task; the last closes its descriptor.
void Release(Dir_Task* task, std::size_t count = 1)
{
    if (count == 0 || task->holds.fetch_sub(count, std::memory_order_acq_rel) != count)
        return;
    close(task->fd);
    delete task;
}

// Called with walk.lock held, for a piece of work done or dropped.
void Count_Finished()
{
    if (--walk.unfinished == 0)
        walk.work_ready.notify_all();
}

// Called with walk.lock held: a piece of work in a tree left is never done.
void Drop(Dir_Task* task)
{
    if (task->fd >= 0) {
        Release(task);  // the rest of an opened directory
    } else {
        Release(task->parent);
        delete task;
    }
    Count_Finished();
}

// Called with walk.lock held: the piece of work on top of the stack, else
// the next top directory, else nullptr.
Dir_Task* Next_Task()
{
    if (!walk.stack.empty()) {
        Dir_Task* task = walk.stack.back();
        walk.stack.pop_back();
        return task;
    }
    if (walk.tops_taken >= walk.first_left)
        return nullptr;
    Dir_Node* node = walk.next_top;
    Dir_Task* top = New_Subdirectory(walk.start, node->name.c_str(), node->name.size());
    top->tree = walk.tops_taken++;
    top->tree_node = node;
    walk.next_top = node->next;
    ++walk.unfinished;
    return top;
}

// Called with walk.lock held: the next piece of work there is, dropping
// those in trees left; nullptr when there is none now.
Dir_Task* Next_Task_To_Do()
{
    for (;;) {
        Dir_Task* task = Next_Task();
        if (task == nullptr || !Is_Left(task))
            return task;
        Drop(task);
    }
}

// The next piece of work, or nullptr when the walk is over.
Dir_Task* Take_Task()
{
    std::unique_lock hold(walk.lock);
    for (;;) {
        if (Dir_Task* task = Next_Task_To_Do())
            return task;
        if (walk.unfinished == 0 || walk.given_up)
            return nullptr;
        ++walk.idle;
        walk.work_ready.wait(hold);
        --walk.idle;
    }
}

// Called with walk.lock held: puts pieces of work on the stack, the last
// on top, and wakes threads for them.
void Push_Work(Dir_Task* const* tasks, std::size_t count)
{
    walk.stack.insert(walk.stack.end(), tasks, tasks + count);
    for (std::size_t i = 0; i < count && i < walk.idle; ++i)
        walk.work_ready.notify_one();
}

// Puts the rest of task's directory back on the stack, for any thread.
void Hand_On_The_Rest(Dir_Task* task)
{
    task->holds.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard hold(walk.lock);
    ++walk.unfinished;
    Push_Work(&task, 1);
}

// Finishes a batch of task: hands out the subdirectories found in it and
// returns the first, for this thread to walk next (a chain of directories
// stays with one thread, which walks it as fast as one thread can), and puts
// the others on the stack, the second on top, and the rest of task, where
// there is more to read, over them while few wait, else under them. With
// none found, returns the next piece of work there is, taken under the same
// lock: a tree of small directories is walked at one lock a directory.
Dir_Task* Hand_Out(Dir_Task* task, std::vector<Dir_Task*>& found, bool more_to_read)
{
    task->holds.fetch_add(found.size() + more_to_read, std::memory_order_relaxed);
    Dir_Task* next = nullptr;
    {
        std::lock_guard hold(walk.lock);
        walk.unfinished += found.size() + more_to_read;
        Count_Finished();
        bool eager = walk.stack.size() + found.size() < eager_below;
        if (more_to_read && !eager)
            Push_Work(&task, 1);
        if (!found.empty()) {
            std::reverse(found.begin() + 1, found.end());
            Push_Work(found.data() + 1, found.size() - 1);
            next = found.front();
            if (Is_Left(next)) {
                Drop(next);
                next = nullptr;
            }
        }
        found.clear();
        if (more_to_read && eager)
            Push_Work(&task, 1);
        if (next == nullptr)
            next = Next_Task_To_Do();
    }
    Release(task);  // this batch's reading
    return next;
}

// Adds an examined entry of task's directory to its tree's bytes; false for
// a directory. One that cannot be examined adds nothing, and is noted, as is
// a directory whose name does not fit a search record.
bool Count_Entry(const Dir_Task* task, const dirent64* entry, std::uint64_t& files, std::uint64_t& bytes)
{
    unsigned char attrib;
    std::uint64_t size;
    int error = Examine_Entry(task->fd, entry, attrib, size);
    if (error == 0 && attrib == attr_directory && !Name_Fits(std::strlen(entry->d_name)))
        error = ENAMETOOLONG;
    if (error != 0) {
        if (error != ENOENT)  // not one that vanished since it was listed
            Note_Unexamined(Path_Of(task->place.get(), entry->d_name).c_str(), error);
        return true;
    }
    if (attrib == attr_directory)
        return false;
    ++files;
    if (!Add_Within_Limit(bytes, size))
        Leave_From(task->tree);
    return true;
}

// Examines the length bytes of entries in buffer, read from task's
// directory: their files' bytes into files and bytes, their subdirectories
// into found, in the order the directory delivers them, up to the first one
// whose path would pass path_capacity, where its tree is left.
void List_Batch(Dir_Task* task, const char* buffer, ssize_t length, std::uint64_t& files, std::uint64_t& bytes,
                std::vector<Dir_Task*>& found)
{
    for (ssize_t at = 0; at < length;) {
        auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
        at += entry->d_reclen;
        if (Is_Dot_Name(entry->d_name) || Count_Entry(task, entry, files, bytes))
            continue;
        std::size_t name_length = std::strlen(entry->d_name);
        if (!Path_Fits(Dir_Length(task), name_length)) {
            Leave_From(task->tree);
            return;
        }
        found.push_back(New_Subdirectory(task, entry->d_name, name_length));
    }
}

// Whether the directory tells that none of the length bytes of entries in
// buffer is a subdirectory.
bool Only_Files(const char* buffer, ssize_t length)
{
    for (ssize_t at = 0; at < length;) {
        auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
        at += entry->d_reclen;
        if ((entry->d_type == DT_DIR && !Is_Dot_Name(entry->d_name)) || entry->d_type == DT_UNKNOWN)
            return false;
    }
    return true;
}

// Reads and totals the next batches of task's directory, which this piece of
// work holds. A batch that fills half the buffer may have more behind it,
// which is left to any thread: at once where the batch holds only files, so
// that a big directory's files are examined by several threads at a time,
// and otherwise under the batch's subdirectories. A small directory is read
// whole by one thread, at the sequential walk's cost. Returns the
// subdirectory this thread walks next, if any.
Dir_Task* Read_Batch(Dir_Task* task, char* buffer, std::vector<Dir_Task*>& found)
{
    bool first_batch = !std::exchange(task->listed, true);
    std::uint64_t files = 0, bytes = 0;
    bool more_to_read = false;
    for (ssize_t length; (length = getdents64(task->fd, buffer, read_size)) > 0;) {
        bool big = static_cast<std::size_t>(length) > read_size / 2;
        bool at_once = big && Only_Files(buffer, length);
        if (at_once)
            Hand_On_The_Rest(task);
        List_Batch(task, buffer, length, files, bytes, found);
        more_to_read = big && !at_once;
        if (big)
            break;
    }
    Add_To_Tree(task, bytes);
    if (first_batch)
        Count_Directory(files, bytes);
    else
        Count_More_Files(files, bytes);
    return Hand_Out(task, found, more_to_read);
}

// Opens task's directory, and reads its first batch where it may be read;
// returns the subdirectory this thread walks next, if any.
Dir_Task* Open_Task(Dir_Task* task, char* buffer, std::vector<Dir_Task*>& found)
{
    Dir_Access access;
    int fd = Enter_Directory(task->parent->fd, task->place->name.c_str(), access);
    Release(task->parent);
    task->parent = nullptr;
    if (fd >= 0) {
        task->fd = fd;
        task->holds.store(1, std::memory_order_relaxed);
        if (access == access_read)
            return Read_Batch(task, buffer, found);
        // Nothing in it can be read; one it may only search is noted.
        if (access == access_search)
            Note_Unreadable(Path_Of(task->place.get()).c_str(), EACCES);
        Count_Directory(0, 0);
        return Hand_Out(task, found, false);
    }
    Leave_From(task->tree);
    delete task;
    std::lock_guard hold(walk.lock);
    Count_Finished();
    return nullptr;
}

void Work(bool watching) noexcept;

// Starts helper threads up to thread_count in all; fewer, where the system
// has no more, make the same walk, only slower.
void Start_Helpers(std::size_t thread_count)
{
    try {
        while (walk.helpers.size() + 1 < thread_count)
            walk.helpers.emplace_back(Work, false);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
}

// A thread of the walk; the calling thread's watches, in spans of
// least_waited, whether the walk waits, and adds threads where it does. Memory running out here gives up
// the walk in threads, not the run: the sequential walk, which needs less,
// goes on.
void Work(bool watching) noexcept
{
    try {
        std::unique_ptr<char[]> buffer(new char[read_size]);
        std::vector<Dir_Task*> found;
        for (Dir_Task* task = Take_Task(); task != nullptr;) {
            task = task->fd < 0 ? Open_Task(task, buffer.get(), found) : Read_Batch(task, buffer.get(), found);
            if (task == nullptr)
                task = Take_Task();
            if (watching && Seconds(CLOCK_MONOTONIC) - walk.watched.wall >= least_waited) {
                watching = !Waited_Since(walk.watched, walk.cpus);
                if (!watching)
                    Start_Helpers(Affordable(threads_when_waiting));
                walk.watched = Now();
            }
        }
    } catch (const std::bad_alloc&) {
        Give_Up();
    }
}

// Makes the top directories, up to the first whose path would pass
// path_capacity, subdirectories of the start directory still to be opened,
// through a descriptor of its own of the binding's current directory; false
// when there is none.
bool Start_Walk(Dir_Node* dir_list)
{
    char start[path_capacity];
    if (current_dir(start, sizeof start) != 0 || !Know_Cwd())
        return false;
    int fd = fcntl(Current_Fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return false;
    walk.start_path = start;
    walk.start = new Dir_Task{nullptr, {}, walk.start_path.size(), 0, nullptr, fd};
    walk.next_top = dir_list;
    bool fits = true;
    for (Dir_Node* node = dir_list; node != nullptr; node = node->next) {
        node->total = 0;
        fits = fits && Path_Fits(Dir_Length(walk.start), node->name.size());
        walk.top_count += fits;
    }
    walk.first_left = walk.top_count;
    walk.start->holds.store(walk.top_count + 1, std::memory_order_relaxed);  // and the walk's own
    return true;
}

}  // namespace

Dir_Node* walk_trees(Dir_Node* dir_list)
{
    std::size_t cpus = Cpu_Count();
    std::size_t thread_count = Affordable(cpus > 1 ? std::min(cpus * threads_per_cpu, most_threads) : 1);
    if (dir_list == nullptr || thread_count == 0)
        return dir_list;
    // A walk asked for again starts afresh: the threads of the last one
    // have all been joined.
    walk.~Walk_State();
    new (&walk) Walk_State();
    // Memory that runs out in the threads gives up their walk (see Work).
    std::new_handler run_handler = std::set_new_handler(nullptr);
    std::size_t walked = 0;
    try {
        if (Start_Walk(dir_list)) {
            Size_Threads();
            walk.cpus = cpus;
            walk.watched = Now();
            Start_Helpers(thread_count);
            Work(true);
            for (std::thread& helper : walk.helpers)
                helper.join();
            Release(walk.start, walk.top_count - walk.tops_taken + 1);
            walked = walk.first_left;
        }
    } catch (const std::bad_alloc&) {
        walked = 0;
    }
    std::set_new_handler(run_handler);
    Dir_Node* rest = dir_list;
    for (std::size_t i = 0; i < walked; ++i)
        rest = rest->next;
    return rest;
}
