// The walk of all subdirectories at once on Linux, by a pool of threads.
// Each thread takes one directory at a time from a shared stack: it opens
// the directory relative to its parent's descriptor, reads it whole with
// getdents64, adds up its files and pushes its subdirectories for any thread
// to take. A parent keeps its descriptor until its last subdirectory has
// been opened. The process's current directory is never changed.
//
// The outcome is the sequential walk's: every directory carries its place in
// that walk's order (the ordinals of the subdirectories leading to it), so
// that of several failures the first in that order decides, and no directory
// after a known failure is handed out. Where the outcome cannot be decided
// here (descriptors ran out, or a failure came near a total too large), the
// walk says so and the sequential walk runs instead.
#include "fs/fs.hpp"
#include "fs/walk_trees.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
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

// Bytes one getdents64 call may fill, as in the sequential binding.
constexpr std::size_t read_size = 32 * 1024;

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
    bool searchable = false;     // proven by a lookup in it that was allowed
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
    const char* const* top_names = nullptr;
    std::size_t top_count = 0;  // up to the first whose path is too long
    std::size_t next_top = 0;
    std::size_t unfinished = 0;  // taken, on the stack or top directories not yet taken
    std::size_t idle = 0;        // threads waiting for work
    bool failed = false;
    Trees_Outcome failure = trees_walked;
    Place failure_place;
    bool given_up = false;  // no descriptor left: the outcome is not known
    bool overflowed = false;
    std::size_t first_overflowed_tree = 0;
    std::uint64_t* totals = nullptr;
};

Walk_State walk;

std::size_t Cpu_Count()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return static_cast<std::size_t>(CPU_COUNT(&set));
}

// Raises the soft descriptor limit to the hard one; returns the soft limit.
std::size_t Descriptor_Limit()
{
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised{limit.rlim_max, limit.rlim_max};
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t Thread_Count()
{
    std::size_t wanted = std::min(Cpu_Count() * threads_per_cpu, most_threads);
    std::size_t limit = Descriptor_Limit();
    std::size_t affordable = limit > descriptors_kept ? (limit - descriptors_kept) / descriptors_per_thread : 0;
    return std::min(wanted, affordable);
}

bool Is_Dot_Name(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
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
    return Dir_Length(task) + 1 + name_length + 1 > path_capacity;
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
    std::atomic_ref<std::uint64_t> total(walk.totals[tree]);
    std::uint64_t old = total.load(std::memory_order_relaxed);
    std::uint64_t sum;
    bool passed;
    do {
        passed = __builtin_add_overflow(old, bytes, &sum);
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
    if (walk.next_top == walk.top_count)
        return nullptr;
    std::size_t i = walk.next_top++;
    const char* name = walk.top_names[i];
    Dir_Task* top = New_Subdirectory(walk.start, name, std::strlen(name), i);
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

// Opens task's directory below its parent without following a link, as the
// sequential walk enters it; one that may be searched but not read is
// opened for searching only.
int Open_Dir(const Dir_Task* task, bool& readable)
{
    int parent_fd = task->parent->fd;
    int fd = openat(parent_fd, task->name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    readable = fd >= 0;
    if (fd < 0 && errno == EACCES)
        fd = openat(parent_fd, task->name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd;
}

// Whether the directory may be searched, which entering it needs: a lookup
// of "." in it asks for that permission, on any kernel.
bool Searchable(int fd)
{
    struct stat info;
    return fstatat(fd, ".", &info, 0) == 0;
}

// Whether the entry is a directory, as the sequential binding tells: by its
// type in the directory, or by a stat when the type is not given or is not
// a directory, which also gives a file's size. false for an entry that
// vanished or cannot be examined.
bool Examine(int fd, const dirent64* entry, Listing& listing, bool& is_dir)
{
    is_dir = entry->d_type == DT_DIR;
    if (is_dir)
        return true;
    struct stat info;
    if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == EACCES && !listing.searchable && Searchable(fd))
            listing.searchable = true;
        return false;
    }
    listing.searchable = true;
    is_dir = S_ISDIR(info.st_mode);
    if (!is_dir && __builtin_add_overflow(listing.bytes, static_cast<std::uint64_t>(info.st_size),
                                          &listing.bytes))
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
            bool is_dir;
            if (name_length >= name_capacity || Is_Dot_Name(entry->d_name) || !Examine(fd, entry, listing, is_dir) ||
                !is_dir)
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
    bool readable;
    int fd = Open_Dir(task, readable);
    int open_error = errno;
    Release(task->parent);
    task->parent = nullptr;
    Listing listing;
    if (fd >= 0 && readable)
        List_Dir(task, fd, buffer, listing, found);
    if (fd < 0 && (open_error == EMFILE || open_error == ENFILE)) {
        Give_Up();
    } else if (fd < 0 || (!listing.searchable && !Searchable(fd))) {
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
// path_capacity, subdirectories of the start directory still to be opened;
// false when the start cannot be opened.
bool Start_Walk(const char* start, const char* const* names, std::size_t count, std::uint64_t* totals)
{
    int fd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    walk.totals = totals;
    walk.start = new Dir_Task{nullptr, {}, start, std::strlen(start), 0, fd};
    walk.top_names = names;
    for (std::size_t i = 0; i < count; ++i)
        totals[i] = 0;
    while (walk.top_count < count && !Path_Too_Long(walk.start, std::strlen(names[walk.top_count])))
        ++walk.top_count;
    if (walk.top_count < count)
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
bool Fits_Before(std::uint64_t base, const std::uint64_t* totals, std::size_t end)
{
    if (walk.overflowed && walk.first_overflowed_tree < end)
        return false;
    std::uint64_t sum = base;
    for (std::size_t i = 0; i < end; ++i)
        if (__builtin_add_overflow(sum, totals[i], &sum))
            return false;
    return true;
}

// The sequential walk's outcome, from what the threads found. With a
// failure in one tree, the trees before it are whole: a sum past the limit
// there came first. Past that, the failure came first when the sums up to
// the end of its tree, as far as it was walked, stay within the limit;
// otherwise which came first is not known here.
Trees_Outcome Outcome(std::uint64_t base, const std::uint64_t* totals, std::size_t count)
{
    if (walk.given_up)
        return trees_not_walked;
    if (!walk.failed)
        return Fits_Before(base, totals, count) ? trees_walked : trees_too_large;
    const Walk_Place* top = walk.failure_place.get();
    while (top->up)
        top = top->up.get();
    std::size_t failing_tree = top->ordinal;
    if (!Fits_Before(base, totals, failing_tree))
        return trees_too_large;
    return Fits_Before(base, totals, failing_tree + 1) ? walk.failure : trees_not_walked;
}

}  // namespace

bool walk_trees_here()
{
    return Cpu_Count() > 1;
}

Trees_Outcome walk_trees(const char* start, const char* const* names, std::size_t count, std::uint64_t base,
                         std::uint64_t* totals)
{
    std::size_t thread_count = Thread_Count();
    if (thread_count < 2 || !Start_Walk(start, names, count, totals))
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
    return Outcome(base, totals, count);
}
