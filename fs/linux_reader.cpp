// The walk in threads' reader on Linux: directories entered and entries
// examined as the Linux binding does (linux_dirs.hpp), read with getdents64.
#include "fs/dir_reader.hpp"
#include "fs/linux_dirs.hpp"
#include "fs/posix_levels.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Descriptors a thread may need in the worst usual case: the directory it
// reads, and the parents still waiting for their subdirectories to be
// opened. Below one thread's worth the walk one directory at a time runs
// instead.
constexpr std::size_t descriptors_per_thread = 4;
constexpr std::size_t descriptors_kept = 8;  // standard streams and the binding's own

// A thread keeps no recursion: a batch's entry and a stat at a time (a
// mebibyte is the least ThreadSanitizer takes). The C library's default of
// 8 MiB each would take the address space of a process whose limit the
// walk one directory at a time fits in.
constexpr std::size_t thread_stack_size = 1024 * 1024;
// The threads share the heap's one arena: every further arena reserves
// 64 MiB of address space, and keeps it after the walk.
constexpr int heap_arenas = 1;

// Address space kept for the rest of the run where the system limits it:
// the walk one directory at a time, which takes over where the threads give
// up, must still find its memory. Each thread takes its stack, its batch
// buffer and a little heap.
constexpr std::size_t address_space_kept = 64 << 20;
constexpr std::size_t address_space_per_thread = thread_stack_size + (256 << 10);

const dirent64* Entry_At(const char* batch, std::size_t at)
{
    return reinterpret_cast<const dirent64*>(batch + at);
}

std::size_t Descriptors_Allow()
{
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    auto descriptors = static_cast<std::size_t>(limit.rlim_cur);
    return descriptors > descriptors_kept ? (descriptors - descriptors_kept) / descriptors_per_thread : 0;
}

std::size_t Address_Space_Allows(std::size_t wanted)
{
    rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    auto space = static_cast<std::size_t>(limit.rlim_cur);
    return space > address_space_kept ? (space - address_space_kept) / address_space_per_thread : 0;
}

}  // namespace

bool Reader_Open_Start(Dir_Handle& dir, std::string& path)
{
    char start[path_capacity];
    if (current_dir(start, sizeof start) != 0 || !Know_Cwd())
        return false;
    // A descriptor of its own, not a duplicate: the binding's search of the
    // start directory must not find its position moved.
    int fd = openat(Current_Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    dir = fd;
    path = start;
    return true;
}

Dir_Handle Reader_Open(Dir_Handle parent, const char* name, Dir_Access& access)
{
    return Enter_Directory(static_cast<int>(parent), name, access);
}

Dir_Handle Reader_Pass(Dir_Handle parent, const char* name)
{
    return openat(static_cast<int>(parent), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

long Reader_Read(Dir_Handle dir, char* buffer, std::size_t size)
{
    return getdents64(static_cast<int>(dir), buffer, size);
}

Raw_Entry Reader_Entry(const char* batch, std::size_t at)
{
    const dirent64* entry = Entry_At(batch, at);
    return {entry->d_name, at + entry->d_reclen, entry->d_ino};
}

int Reader_Examine(Dir_Handle dir, const char* batch, std::size_t at, unsigned char& attrib,
                   std::uint64_t& size, std::size_t& name_length)
{
    const dirent64* entry = Entry_At(batch, at);
    int error = Examine_Entry(static_cast<int>(dir), entry, attrib, size);
    name_length = Fit_Name(std::strlen(entry->d_name), attrib, error);
    return error;
}

void Reader_Close(Dir_Handle dir)
{
    close(static_cast<int>(dir));
}

void Reader_Forget(char* buffer, std::size_t size)
{
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    auto start = (reinterpret_cast<std::uintptr_t>(buffer) + page - 1) & ~(page - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(buffer) + size) & ~(page - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

std::size_t Reader_Cpus()
{
    return Cpu_Count();
}

std::size_t Reader_Threads_Allowed(std::size_t wanted)
{
    return std::min({wanted, Descriptors_Allow(), Address_Space_Allows(wanted)});
}

void Reader_Size_Threads()
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return;
    if (pthread_attr_setstacksize(&attributes, thread_stack_size) == 0)
        pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
    mallopt(M_ARENA_MAX, heap_arenas);
}

// The scheduler's account of the thread: nanoseconds on a CPU, then
// nanoseconds runnable but waiting for one.
double Reader_Active_Seconds()
{
    int fd = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[96];
    ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    unsigned long long running = 0, waiting = 0;
    if (length <= 0)
        return -1;
    text[length] = '\0';
    if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2)
        return -1;
    return static_cast<double>(running + waiting) / 1e9;
}
