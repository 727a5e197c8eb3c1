// A test shim, loaded with LD_PRELOAD, that swaps a directory for a symbolic
// link at the moment the program enters it, or enters a directory below it.
// It watches the libc calls a binding can enter a directory with (open,
// openat and their variants, openat2 through syscall, and chdir); on the
// first one naming
// KELVO_SWAP_AT (KELVO_SWAP_DIR when unset) it renames KELVO_SWAP_DIR to
// KELVO_SWAP_AWAY (the same name with ".listed" added when unset), puts a
// link to KELVO_SWAP_TARGET in its place and only then lets the call go
// through. KELVO_SWAP_CALL ("open" or "chdir"), when set, limits the watch
// to that family. KELVO_SWAP_LOG, when set, names a file that gets one line
// per watched call: the family and the absolute path. Relative names are
// taken in the directory the call resolves them in.
#undef _FORTIFY_SOURCE
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Set by the one call that makes the swap; the walk may run in threads.
std::atomic<bool> swapped{false};

// The absolute form of path as the call taking dir_fd resolves it.
bool resolve(int dir_fd, const char* path, char* out, std::size_t size)
{
    if (path[0] == '/')
        return std::snprintf(out, size, "%s", path) < static_cast<int>(size);
    char base[PATH_MAX];
    if (dir_fd == AT_FDCWD) {
        if (getcwd(base, sizeof base) == nullptr)
            return false;
    } else {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir_fd);
        ssize_t length = readlink(link, base, sizeof base - 1);
        if (length < 0)
            return false;
        base[length] = '\0';
    }
    return std::snprintf(out, size, "%s/%s", base, path) < static_cast<int>(size);
}

void log_call(const char* family, const char* path)
{
    const char* log = std::getenv("KELVO_SWAP_LOG");
    if (log == nullptr)
        return;
    if (std::FILE* file = std::fopen(log, "a")) {
        std::fprintf(file, "%s %s\n", family, path);
        std::fclose(file);
    }
}

void swap_if_named(const char* family, int dir_fd, const char* path)
{
    const char* dir = std::getenv("KELVO_SWAP_DIR");
    const char* at = std::getenv("KELVO_SWAP_AT");
    const char* away = std::getenv("KELVO_SWAP_AWAY");
    const char* target = std::getenv("KELVO_SWAP_TARGET");
    const char* only = std::getenv("KELVO_SWAP_CALL");
    char named[2 * PATH_MAX];
    if (path == nullptr || !resolve(dir_fd, path, named, sizeof named))
        return;
    log_call(family, named);
    if (dir == nullptr || target == nullptr)
        return;
    if (std::strcmp(named, at != nullptr ? at : dir) != 0)
        return;
    if ((only != nullptr && std::strcmp(only, family) != 0) || swapped.exchange(true))
        return;
    char moved[PATH_MAX + 16];
    std::snprintf(moved, sizeof moved, "%s.listed", dir);
    if (rename(dir, away != nullptr ? away : moved) != 0 || symlink(target, dir) != 0) {
        std::perror("swap_dir shim");
        std::abort();
    }
}

template <typename Function>
Function* real(const char* name)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

bool takes_mode(int flags)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

mode_t mode_argument(int flags, va_list arguments)
{
    return takes_mode(flags) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

using Open = int(const char*, int, ...);
using Open_At = int(int, const char*, int, ...);
using Open_Checked = int(const char*, int);
using Open_At_Checked = int(int, const char*, int);

}  // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    swap_if_named("open", AT_FDCWD, path);
    return real<Open>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    swap_if_named("open", AT_FDCWD, path);
    return real<Open>("open64")(path, flags, mode);
}

int openat(int dir_fd, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    swap_if_named("open", dir_fd, path);
    return real<Open_At>("openat")(dir_fd, path, flags, mode);
}

int openat64(int dir_fd, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    swap_if_named("open", dir_fd, path);
    return real<Open_At>("openat64")(dir_fd, path, flags, mode);
}

// The variants a build with _FORTIFY_SOURCE calls instead.
int __open_2(const char* path, int flags)
{
    swap_if_named("open", AT_FDCWD, path);
    return real<Open_Checked>("__open_2")(path, flags);
}

int __open64_2(const char* path, int flags)
{
    swap_if_named("open", AT_FDCWD, path);
    return real<Open_Checked>("__open64_2")(path, flags);
}

int __openat_2(int dir_fd, const char* path, int flags)
{
    swap_if_named("open", dir_fd, path);
    return real<Open_At_Checked>("__openat_2")(dir_fd, path, flags);
}

int __openat64_2(int dir_fd, const char* path, int flags)
{
    swap_if_named("open", dir_fd, path);
    return real<Open_At_Checked>("__openat64_2")(dir_fd, path, flags);
}

// openat2 has no libc wrapper: a binding calls it through syscall, often
// as "name/.", which is taken as name.
long syscall(long number, ...)
{
    va_list arguments;
    va_start(arguments, number);
    long argument[6];
    for (long& each : argument)
        each = va_arg(arguments, long);
    va_end(arguments);
    if (number == SYS_openat2) {
        char path[PATH_MAX];
        int length = std::snprintf(path, sizeof path, "%s", reinterpret_cast<const char*>(argument[1]));
        if (length >= 2 && length < static_cast<int>(sizeof path) && std::strcmp(path + length - 2, "/.") == 0)
            path[length - 2] = '\0';
        swap_if_named("open", static_cast<int>(argument[0]), path);
    }
    return real<long(long, ...)>("syscall")(number, argument[0], argument[1], argument[2], argument[3],
                                            argument[4], argument[5]);
}

int chdir(const char* path)
{
    swap_if_named("chdir", AT_FDCWD, path);
    return real<int(const char*)>("chdir")(path);
}

}  // extern "C"
