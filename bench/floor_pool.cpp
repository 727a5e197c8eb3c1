// The floor that kelvo's walk in threads is timed against: a pool of one
// thread per CPU the process may run on (or as many as its argument says)
// that walks the current directory's tree with the system calls of kelvo's
// Linux walk (openat2 of "name/." following no link and crossing no mount,
// getdents64 into 32 KiB, fstatat of each entry that is not a directory)
// and nothing else: no order, no notes, no limits, no table. It prints the
// bytes of the files it found, for a check against kelvo's TOTAL.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t batch_size = 32 * 1024;

// An open directory, closed when the last of its subdirectories waiting to
// be opened and its own reading let go.
struct Dir {
    int fd;
    std::atomic<std::size_t> holds{1};
};

struct Task {
    Dir* parent;
    std::string name;
};

struct Floor {
    std::mutex lock;
    std::condition_variable ready;
    std::vector<Task> stack;
    std::size_t unfinished = 0;
    std::atomic<std::uint64_t> bytes{0};
};

void Release(Dir* dir)
{
    if (dir->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        close(dir->fd);
        delete dir;
    }
}

int Open_Below(int parent, const std::string& name)
{
    std::string dotted = name + "/.";
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV;
    return static_cast<int>(syscall(SYS_openat2, parent, dotted.c_str(), &how, sizeof how));
}

// Reads dir to its end, adding up what is not a directory and handing on
// each subdirectory, a batch at a time.
void Read_Dir(Floor& floor, Dir* dir, char* buffer)
{
    std::uint64_t bytes = 0;
    std::vector<Task> found;
    long length;
    while ((length = syscall(SYS_getdents64, dir->fd, buffer, batch_size)) > 0) {
        for (long at = 0; at < length;) {
            auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            struct stat info;
            if (entry->d_type == DT_DIR)
                found.push_back({dir, name});
            else if (fstatat(dir->fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode))
                bytes += static_cast<std::uint64_t>(info.st_size);
        }
        if (found.empty())
            continue;
        dir->holds.fetch_add(found.size(), std::memory_order_relaxed);
        std::lock_guard hold(floor.lock);
        floor.unfinished += found.size();
        for (Task& task : found)
            floor.stack.push_back(std::move(task));
        floor.ready.notify_all();
        found.clear();
    }
    floor.bytes.fetch_add(bytes, std::memory_order_relaxed);
}

void Work(Floor& floor)
{
    std::unique_ptr<char[]> buffer(new char[batch_size]);
    std::unique_lock hold(floor.lock);
    for (;;) {
        floor.ready.wait(hold, [&] { return !floor.stack.empty() || floor.unfinished == 0; });
        if (floor.stack.empty())
            return;
        Task task = std::move(floor.stack.back());
        floor.stack.pop_back();
        hold.unlock();
        int fd = Open_Below(task.parent->fd, task.name);
        Release(task.parent);
        if (fd >= 0) {
            Dir* dir = new Dir{fd};
            Read_Dir(floor, dir, buffer.get());
            Release(dir);
        }
        hold.lock();
        if (--floor.unfinished == 0)
            floor.ready.notify_all();
    }
}

std::size_t Cpus()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<std::size_t>(CPU_COUNT(&set)) : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::size_t threads = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : Cpus();
    int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || threads == 0) {
        std::perror("floor_pool");
        return 1;
    }
    Floor floor;
    Dir* start = new Dir{fd};
    {
        std::unique_ptr<char[]> buffer(new char[batch_size]);
        floor.unfinished = 1;
        std::vector<std::thread> pool;
        for (std::size_t i = 1; i < threads; ++i)
            pool.emplace_back(Work, std::ref(floor));
        Read_Dir(floor, start, buffer.get());
        Release(start);
        {
            std::lock_guard hold(floor.lock);
            if (--floor.unfinished == 0)
                floor.ready.notify_all();
        }
        Work(floor);
        for (std::thread& thread : pool)
            thread.join();
    }
    std::printf("%llu\n", static_cast<unsigned long long>(floor.bytes.load()));
    return 0;
}
