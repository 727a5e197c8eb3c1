// The least a walk in threads can be, the floor the benchmark sets kelvo
// beside: a fixed number of threads (by default one for each CPU the
// process may run on) take directories from one stack and read each whole,
// with the system calls of kelvo's Linux binding (openat2 of "name/."
// following no link and staying on the file system, getdents64 into 32 KiB,
// fstatat of every entry that is not a directory), and nothing else: no
// order, no notes, no limits, no table. It prints the bytes of the files
// below the current directory, for a check against kelvo's TOTAL.
//
//   min_walker [THREADS]
#include <linux/openat2.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t read_size = 32 * 1024;

// An open directory, closed when the last directory below it waiting to be
// opened is.
using Shared_Fd = std::shared_ptr<const int>;

Shared_Fd Hold(int fd)
{
    return Shared_Fd(new int(fd), [](const int* held) {
        close(*held);
        delete held;
    });
}

struct Dir_To_Open {
    Shared_Fd parent;
    std::string name;
};

struct Walk {
    std::mutex lock;
    std::condition_variable work_ready;
    std::vector<Dir_To_Open> stack;
    std::size_t busy = 0;  // threads with a directory
    std::atomic<unsigned long long> bytes{0};
};

int Open_Dir(int parent, const std::string& name)
{
    std::string dotted = name + "/.";
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV;
    return static_cast<int>(syscall(SYS_openat2, parent, dotted.c_str(), &how, sizeof how));
}

bool Is_Dot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Reads the directory at fd whole: its files' lengths to bytes, its
// subdirectories to found.
void Read_Dir(const Shared_Fd& dir, char* buffer, unsigned long long& bytes, std::vector<Dir_To_Open>& found)
{
    for (;;) {
        long length = syscall(SYS_getdents64, *dir, buffer, read_size);
        if (length <= 0)
            return;
        for (long at = 0; at < length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            if (Is_Dot(entry->d_name))
                continue;
            struct stat info;
            if (entry->d_type == DT_DIR)
                found.push_back({dir, entry->d_name});
            else if (fstatat(*dir, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISDIR(info.st_mode))
                    found.push_back({dir, entry->d_name});
                else
                    bytes += static_cast<unsigned long long>(info.st_size);
            }
        }
    }
}

void Work(Walk& walk)
{
    std::unique_ptr<char[]> buffer(new char[read_size]);
    std::vector<Dir_To_Open> found;
    unsigned long long bytes = 0;
    std::unique_lock hold(walk.lock);
    for (;;) {
        walk.work_ready.wait(hold, [&] { return !walk.stack.empty() || walk.busy == 0; });
        if (walk.stack.empty())
            break;
        Dir_To_Open next = std::move(walk.stack.back());
        walk.stack.pop_back();
        ++walk.busy;
        hold.unlock();
        int fd = Open_Dir(*next.parent, next.name);
        next.parent.reset();
        if (fd >= 0)
            Read_Dir(Hold(fd), buffer.get(), bytes, found);
        hold.lock();
        --walk.busy;
        for (auto& dir : found) {
            walk.stack.push_back(std::move(dir));
            walk.work_ready.notify_one();
        }
        found.clear();
        if (walk.stack.empty() && walk.busy == 0)
            walk.work_ready.notify_all();  // the walk is over
    }
    walk.bytes += bytes;
}

int Cpus()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    int threads = argc == 2 ? std::atoi(argv[1]) : argc == 1 ? Cpus() : 0;
    if (threads < 1) {
        std::fprintf(stderr, "usage: min_walker [THREADS]\n");
        return 2;
    }
    int start = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (start < 0) {
        std::perror("min_walker: .");
        return 1;
    }
    Walk walk;
    {
        std::vector<Dir_To_Open> found;
        unsigned long long bytes = 0;
        std::unique_ptr<char[]> buffer(new char[read_size]);
        Read_Dir(Hold(start), buffer.get(), bytes, found);
        walk.bytes = bytes;
        walk.stack = std::move(found);
    }
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i)
        helpers.emplace_back(Work, std::ref(walk));
    Work(walk);
    for (auto& helper : helpers)
        helper.join();
    std::printf("%llu\n", walk.bytes.load());
    return 0;
}
