#include "fs/linux_dirs.hpp"
#include "fs/fs.hpp"
#include "fs/kernel_fs.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// false once the kernel has said it has no openat2.
std::atomic<bool> have_openat2{true};

// Opens "name/." in dir_fd with openat2, following no link on the way: one
// call that opens the directory and, by looking up "." in it, checks the
// search permission that entering it needs. -1 with errno ENOSYS where
// openat2 cannot do it, and for a path of several components, whose links
// before the last are followed as the system resolves them.
int Open_Searchable(int dir_fd, const char* name, int flags, std::uint64_t resolve)
{
    std::size_t length = std::strlen(name);
    char dotted[name_capacity + 2];
    if (!have_openat2.load(std::memory_order_relaxed) || length >= name_capacity ||
        std::strchr(name, '/') != nullptr) {
        errno = ENOSYS;
        return -1;
    }
    std::memcpy(dotted, name, length);
    std::memcpy(dotted + length, "/.", 3);
    struct open_how how = {};
    how.flags = static_cast<std::uint64_t>(flags | O_DIRECTORY | O_CLOEXEC);
    how.resolve = resolve;
    int fd = static_cast<int>(syscall(SYS_openat2, dir_fd, dotted, &how, sizeof how));
    if (fd < 0 && errno == ENOSYS)
        have_openat2.store(false, std::memory_order_relaxed);
    return fd;
}

// Whether the directory may be searched: a lookup of "." in it asks for
// that permission, on any kernel.
bool Searchable(int fd)
{
    struct stat info;
    return fstatat(fd, ".", &info, 0) == 0;
}

// The child name of dir_fd, a mount point, opened as it stands when it is
// the root of a kernel interface file system; -1 otherwise.
int Open_Kernel_Fs(int dir_fd, const char* name)
{
    int fd = openat(dir_fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && !Is_Kernel_Fs_Root(dir_fd, fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Where openat2 is missing (or a filter refuses it): an open that follows
// no link in name's place, and a lookup of "." in what it opened.
int Open_Then_Check(int dir_fd, const char* name, Dir_Access& access)
{
    int fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    access = fd >= 0 ? access_read : access_search;
    if (fd < 0 && errno == EACCES)
        fd = openat(dir_fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && Is_Child_Name(name) && Is_Kernel_Fs_Root(dir_fd, fd)) {
        access = access_none;
        return fd;
    }
    if (fd >= 0 && !Searchable(fd)) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Whether name in dir_fd is a directory, found by opening it: for an entry
// whose type neither the directory nor a stat tells, so that its subtree is
// still walked where it can be entered.
bool Opens_As_Directory(int dir_fd, const char* name)
{
    int error = errno;
    int fd = openat(dir_fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        errno = error;
        return false;
    }
    close(fd);
    return true;
}

}  // namespace

std::size_t Cpu_Count()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return static_cast<std::size_t>(CPU_COUNT(&set));
}

int Enter_Directory(int dir_fd, const char* name, Dir_Access& access)
{
    // A child's lookup stops where it would cross into another file system,
    // which is then asked for its type.
    std::uint64_t resolve = RESOLVE_NO_SYMLINKS | (Is_Child_Name(name) ? RESOLVE_NO_XDEV : 0);
    int fd = Open_Searchable(dir_fd, name, O_RDONLY, resolve);
    if (fd < 0 && errno == EXDEV) {
        access = access_none;
        if ((fd = Open_Kernel_Fs(dir_fd, name)) >= 0)
            return fd;
        resolve = RESOLVE_NO_SYMLINKS;
        fd = Open_Searchable(dir_fd, name, O_RDONLY, resolve);
    }
    access = fd >= 0 ? access_read : access_search;
    if (fd < 0 && errno == EACCES)
        fd = Open_Searchable(dir_fd, name, O_PATH, resolve);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
        return fd;
    return Open_Then_Check(dir_fd, name, access);
}

int Examine_Entry(int dir_fd, const dirent64* entry, unsigned char& attrib, std::uint64_t& size)
{
    attrib = 0;
    size = 0;
    struct stat info;
    if (entry->d_type == DT_DIR) {
        attrib = attr_directory;
    } else if (fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        attrib = S_ISDIR(info.st_mode) ? attr_directory : 0;
        size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size);
    } else if (entry->d_type == DT_UNKNOWN && Opens_As_Directory(dir_fd, entry->d_name)) {
        attrib = attr_directory;
    } else {
        return errno;
    }
    return 0;
}
