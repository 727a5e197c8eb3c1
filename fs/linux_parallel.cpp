// The walk of all subdirectories at once on Linux, by a pool of threads.
// Each thread takes one directory at a time from a shared stack: it opens
// the directory relative to its parent's descriptor, reads it whole with
// getdents64, adds up its files and pushes its subdirectories for any thread
// to take. A parent keeps its descriptor until its last subdirectory has
// been opened. Directories are entered and examined as the Linux binding
// does (linux_dirs.hpp), and the walk's rules are the scanner's own.
//
// The outcome is the sequential walk's: every directory carries its place in
// that walk's order (the ordinals of the subdirectories leading to it), so
// that of several failures the first in that order decides, and no directory
// after a known failure is handed out. Where the outcome cannot be decided
// here (descriptors ran out, or a failure came near a total too large), the
// walk says so and the sequential walk runs instead.
#include "fs/fs.hpp"
#include "fs/linux_dirs.hpp"
#include "fs/posix_levels.hpp"
#include "fs/walk_trees.hpp"
#include "scan/scan.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Threads per CPU the process may run on. A warm cache is walked about as
// fast with one thread per CPU as with four (the million-file tree: 0.22 to
// 0.24 s on 15 CPUs, 1.37 to 1.60 s on two, four being fastest), while a
// cold cache wants requests in flight: 1.6 s with one thread per CPU, 1.25 s
// with two, 1.05 s with four, and no less with eight (1.15 s), which only
// took more memory (5.5 MiB resident against 3.6): hence a ceiling too.
constexpr std::size_t threads_per_cpu = 4;
constexpr std::size_t most_threads = 64;

// Descriptors a thread may need in the worst usual case: the directory it
// reads, and the parents still waiting for their subdirectories to be
// opened. Below two threads' worth the sequential walk runs instead.
constexpr std::size_t descriptors_per_thread = 4;
constexpr std::size_t descriptors_kept = 8;  // standard streams and the binding's own

// A directory's place in the order of the walk one directory at a time:
// its ordinal among its parent's subdirectories, below the parent's place.
// Shared by the places below it, so that a place costs the same at any depth.
struct Walk_Place {
    std::shared_ptr<const Walk_Place> up;  // empty for a top directory
    std::uint32_t ordinal;
    std::uint32_t depth;  // 1 for a top directory
};
using Place = std::shared_ptr<const Walk_Place>;

// A directory to open, and once opened, while some of its subdirectories
// are not yet opened, the holder of the descriptor they are opened through.
struct Dir_Task {
    Dir_Task* parent;
    Place place;
    std::string name;
    std::size_t path_length;  // of its path as the sequential walk forms it
    std::size_t tree;         // the index of the top directory it lies in
    int fd = -1;
    std::atomic<std::size_t> unopened{0};
};

// What a thread found in one directory.
struct Listing {
    std::uint64_t bytes = 0;
    bool overflowed = false;
    bool path_too_long = false;  // the subdirectory after the found ones
};

// The state of the one walk of a run, shared by its threads.
struct Walk_State {
    std::mutex lock;
    std::condition_variable work_ready;
    std::vector<Dir_Task*> stack;  // the next directory in walk order on top
    // The top directories, taken one by one when the stack is empty, so that
    // a start directory of many holds few of them at once.
    Dir_Task* start = nullptr;
    Dir_Node* next_top = nullptr;
    std::size_t top_count = 0;  // up to the first whose path is too long
    std::size_t tops_taken = 0;
    std::size_t unfinished = 0;  // taken, on the stack or top directories not yet taken
    std::size_t idle = 0;        // threads waiting for work
    bool failed = false;
    Trees_Outcome failure = trees_walked;
    Place failure_place;
    bool given_up = false;  // no descriptor left: the outcome is not known
    bool overflowed = false;
    std::size_t first_overflowed_tree = 0;
    std::vector<Byte_Total*> totals;  // of the top directories, in list order
};

Walk_State walk;

std::size_t Cpu_Count()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return static_cast<std::size_t>(CPU_COUNT(&set));
}

// The soft descriptor limit, as the binding has raised it.
std::size_t Descriptor_Limit()
{
    rlimit limit;
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 ? static_cast<std::size_t>(limit.rlim_cur) : 0;
}

// Threads help only where there is more than one CPU.
std::size_t Thread_Count()
{
    std::size_t cpus = Cpu_Count();
    if (cpus < 2)
        return 1;
    std::size_t wanted = std::min(cpus * threads_per_cpu, most_threads);
    std::size_t limit = Descriptor_Limit();
    std::size_t affordable = limit > descriptors_kept ? (limit - descriptors_kept) / descriptors_per_thread : 0;
    return std::min(wanted, affordable);
}

Place Place_Below(const Place& up, std::size_t ordinal)
{
    return std::make_shared<const Walk_Place>(
        Walk_Place{up, static_cast<std::uint32_t>(ordinal), up ? up->depth + 1 : 1});
}

// The length of task's path before a subdirectory's separator: the path "/"
// already ends in it.
std::size_t Dir_Length(const Dir_Task* task)
{
    return task->path_length == 1 ? 0 : task->path_length;
}

// Whether a subdirectory of this name in task would have a path past
// path_capacity, which the sequential walk cannot form.
bool Path_Too_Long(const Dir_Task* task, std::size_t name_length)
{
    return !Path_Fits(Dir_Length(task), name_length);
}

Dir_Task* New_Subdirectory(Dir_Task* task, const char* name, std::size_t name_length, std::size_t ordinal)
{
    return new Dir_Task{task, Place_Below(task->place, ordinal), name, Dir_Length(task) + 1 + name_length,
                        task->tree};
}

// Whether a comes before b in walk order: a directory before everything
// below it, siblings in the order their parent delivered them.
bool Comes_Before(const Walk_Place* a, const Walk_Place* b)
{
    const Walk_Place* x = a;
    const Walk_Place* y = b;
    while (x->depth > y->depth)
        x = x->up.get();
    while (y->depth > x->depth)
        y = y->up.get();
    if (x == y)
        return a->depth < b->depth;
    while (x->up != y->up) {
        x = x->up.get();
        y = y->up.get();
    }
    return x->ordinal < y->ordinal;
}

// Called with walk.lock held.
bool Is_After_Failure(const Place& place)
{
    return walk.given_up || (walk.failed && Comes_Before(walk.failure_place.get(), place.get()));
}

void Record_Failure(Place place, Trees_Outcome outcome)
{
    std::lock_guard hold(walk.lock);
    if (walk.failed && Comes_Before(walk.failure_place.get(), place.get()))
        return;
    walk.failed = true;
    walk.failure = outcome;
    walk.failure_place = std::move(place);
}

void Give_Up()
{
    std::lock_guard hold(walk.lock);
    walk.given_up = true;
}

void Add_To_Tree(std::size_t tree, std::uint64_t bytes, bool overflowed)
{
    std::atomic_ref<std::uint64_t> total(*walk.totals[tree]);
    std::uint64_t old = total.load(std::memory_order_relaxed);
    std::uint64_t sum;
    bool passed;
    do {
        sum = old;
        passed = !Add_Within_Limit(sum, bytes);
    } while (!total.compare_exchange_weak(old, sum, std::memory_order_relaxed));
    if (!passed && !overflowed)
        return;
    std::lock_guard hold(walk.lock);
    if (!walk.overflowed || tree < walk.first_overflowed_tree)
        walk.first_overflowed_tree = tree;
    walk.overflowed = true;
}

// One subdirectory of task has been opened or dropped; the last one closes
// task's descriptor.
void Release(Dir_Task* task)
{
    if (task->unopened.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    close(task->fd);
    delete task;
}

// Called with walk.lock held, for a task taken off the stack or finished.
void Count_Finished()
{
    if (--walk.unfinished == 0)
        walk.work_ready.notify_all();
}

// Called with walk.lock held: a directory after a known failure is never
// opened.
void Drop(Dir_Task* task)
{
    Release(task->parent);
    delete task;
    Count_Finished();
}

// Called with walk.lock held: the directory on top of the stack, else the
// next top directory, else nullptr.
Dir_Task* Next_Task()
{
    if (!walk.stack.empty()) {
        Dir_Task* task = walk.stack.back();
        walk.stack.pop_back();
        return task;
    }
    if (walk.tops_taken == walk.top_count)
        return nullptr;
    std::size_t i = walk.tops_taken++;
    const std::string& name = walk.next_top->name;
    walk.next_top = walk.next_top->next;
    Dir_Task* top = New_Subdirectory(walk.start, name.c_str(), name.size(), i);
    top->tree = i;
    return top;
}

// The next directory to walk, or nullptr when the walk is over. Directories
// after a known failure are dropped instead of handed out.
Dir_Task* Take_Task()
{
    std::unique_lock hold(walk.lock);
    for (;;) {
        Dir_Task* task = Next_Task();
        if (task == nullptr && walk.unfinished == 0)
            return nullptr;
        if (task == nullptr) {
            ++walk.idle;
            walk.work_ready.wait(hold);
            --walk.idle;
            continue;
        }
        if (!Is_After_Failure(task->place))
            return task;
        Drop(task);
    }
}

// Counts task as finished and hands out the subdirectories found in it:
// returns the first, for this thread to walk next (a chain of directories
// stays with one thread, which walks it as fast as one thread can), and puts
// the others on the stack, the second on top. task then belongs to its
// subdirectories.
Dir_Task* Hand_Out(Dir_Task* task, int fd, std::vector<Dir_Task*>& found)
{
    if (found.empty()) {
        close(fd);
        delete task;
    } else {
        task->fd = fd;
        task->unopened.store(found.size(), std::memory_order_relaxed);
    }
    std::lock_guard hold(walk.lock);
    walk.unfinished += found.size();
    Count_Finished();
    if (found.empty())
        return nullptr;
    walk.stack.insert(walk.stack.end(), found.rbegin(), found.rend() - 1);
    for (std::size_t i = 1; i < found.size() && i <= walk.idle; ++i)
        walk.work_ready.notify_one();
    Dir_Task* next = found.front();
    found.clear();
    if (!Is_After_Failure(next->place))
        return next;
    Drop(next);
    return nullptr;
}

void Drop_Found(std::vector<Dir_Task*>& found)
{
    for (Dir_Task* task : found)
        delete task;
    found.clear();
}

// Adds an examined entry's bytes to listing; false for a directory.
bool Count_Entry(int fd, const dirent64* entry, Listing& listing)
{
    unsigned char attrib;
    std::uint64_t size;
    if (Examine_Entry(fd, entry, attrib, size) != 0)
        return true;  // vanished, or cannot be examined: adds nothing
    if (attrib == attr_directory)
        return false;
    if (!Add_Within_Limit(listing.bytes, size))
        listing.overflowed = true;
    return true;
}

// Reads task's directory whole: its files' bytes into listing and its
// subdirectories into found, in the order the directory delivers them, up
// to the first one whose path would pass path_capacity.
void List_Dir(Dir_Task* task, int fd, char* buffer, Listing& listing, std::vector<Dir_Task*>& found)
{
    for (;;) {
        ssize_t length = getdents64(fd, buffer, read_size);
        if (length <= 0)
            return;
        for (ssize_t at = 0; at < length;) {
            auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            std::size_t name_length = std::strlen(entry->d_name);
            if (!Name_Fits(name_length) || Is_Dot_Name(entry->d_name) || Count_Entry(fd, entry, listing))
                continue;
            if (Path_Too_Long(task, name_length)) {
                listing.path_too_long = true;
                return;
            }
            found.push_back(New_Subdirectory(task, entry->d_name, name_length, found.size()));
        }
    }
}

// Opens, reads and totals one directory, and hands out its subdirectories;
// returns the one this thread walks next, if any.
Dir_Task* Walk_Task(Dir_Task* task, char* buffer, std::vector<Dir_Task*>& found)
{
    Dir_Access access;
    int fd = Enter_Directory(task->parent->fd, task->name.c_str(), access);
    int open_error = errno;
    Release(task->parent);
    task->parent = nullptr;
    Listing listing;
    if (fd >= 0 && access == access_read)
        List_Dir(task, fd, buffer, listing, found);
    if (fd < 0 && (open_error == EMFILE || open_error == ENFILE)) {
        Give_Up();
    } else if (fd < 0) {
        Record_Failure(task->place, trees_cannot_enter);
    } else {
        if (listing.path_too_long)
            Record_Failure(Place_Below(task->place, found.size()), trees_path_too_long);
        Add_To_Tree(task->tree, listing.bytes, listing.overflowed);
        return Hand_Out(task, fd, found);
    }
    if (fd >= 0)
        close(fd);
    Drop_Found(found);
    delete task;
    std::lock_guard hold(walk.lock);
    Count_Finished();
    return nullptr;
}

void Work()
{
    std::unique_ptr<char[]> buffer(new char[read_size]);
    std::vector<Dir_Task*> found;
    for (Dir_Task* task = Take_Task(); task != nullptr;) {
        task = Walk_Task(task, buffer.get(), found);
        if (task == nullptr)
            task = Take_Task();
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
    walk.start = new Dir_Task{nullptr, {}, start, std::strlen(start), 0, fd};
    walk.next_top = dir_list;
    for (Dir_Node* node = dir_list; node != nullptr; node = node->next) {
        node->total = 0;
        walk.totals.push_back(&node->total);
    }
    for (Dir_Node* node = dir_list; node != nullptr && !Path_Too_Long(walk.start, node->name.size());
         node = node->next)
        ++walk.top_count;
    if (walk.top_count < walk.totals.size())
        Record_Failure(Place_Below(walk.start->place, walk.top_count), trees_path_too_long);
    walk.unfinished = walk.top_count;
    walk.start->unopened.store(walk.top_count, std::memory_order_relaxed);
    if (walk.top_count == 0) {
        close(fd);
        delete walk.start;
    }
    return true;
}

// Whether no tree before the tree numbered end passed the largest byte
// total, and base and their totals add up to no more than it.
bool Fits_Before(Byte_Total base, std::size_t end)
{
    if (walk.overflowed && walk.first_overflowed_tree < end)
        return false;
    for (std::size_t i = 0; i < end; ++i)
        if (!Add_Within_Limit(base, *walk.totals[i]))
            return false;
    return true;
}

// The sequential walk's outcome, from what the threads found. With a
// failure in one tree, the trees before it are whole: a sum past the limit
// there came first. Past that, the failure came first when the sums up to
// the end of its tree, as far as it was walked, stay within the limit;
// otherwise which came first is not known here.
Trees_Outcome Outcome(Byte_Total base)
{
    if (walk.given_up)
        return trees_not_walked;
    if (!walk.failed)
        return Fits_Before(base, walk.totals.size()) ? trees_walked : trees_too_large;
    const Walk_Place* top = walk.failure_place.get();
    while (top->up)
        top = top->up.get();
    std::size_t failing_tree = top->ordinal;
    if (!Fits_Before(base, failing_tree))
        return trees_too_large;
    return Fits_Before(base, failing_tree + 1) ? walk.failure : trees_not_walked;
}

}  // namespace

Trees_Outcome walk_trees(Dir_Node* dir_list, Byte_Total base)
{
    std::size_t thread_count = Thread_Count();
    if (dir_list == nullptr || thread_count < 2 || !Start_Walk(dir_list))
        return trees_not_walked;
    std::vector<std::thread> helpers;
    try {
        while (helpers.size() + 1 < thread_count)
            helpers.emplace_back(Work);
    } catch (const std::system_error&) {
        // Fewer threads than wanted: the walk is the same, only slower.
    }
    Work();
    for (std::thread& helper : helpers)
        helper.join();
    return Outcome(base);
}
