// Portable POSIX binding of the file-system services, on the directory
// levels of posix_levels.hpp: openat and fchdir to enter a directory,
// fdopendir/readdir and fstatat to search it. POSIX knows no hidden, system
// or archive attributes, so an entry is either a directory (0x10) or a
// plain entry (0); symbolic links are never followed. The process's working
// directory follows the walk, so that a directory that may be searched but
// not read, which POSIX cannot open, can still be entered and examined.
#include "fs/fs.hpp"
#include "fs/kernel_fs.hpp"
#include "fs/posix_levels.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Posix_Search {
    bool is_open;
    unsigned char mask;
    std::size_t level;  // the index of the directory it reads in levels
};
static_assert(sizeof(Posix_Search) <= sizeof(Dir_Entry::search));

Posix_Search* search_of(Dir_Entry* record)
{
    return std::launder(reinterpret_cast<Posix_Search*>(record->search));
}

// Enters name, a directory in dir_fd (the process's working directory, or
// name absolute) that may be searched but not read, which open refuses.
// chdir follows a link that replaced it after the
// fstatat, so the directory it arrived in must be the one fstatat saw.
bool Enter_Search_Only(int dir_fd, const char* name, Level& level)
{
    struct stat before, after;
    if (fstatat(dir_fd, name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(before.st_mode))
        return false;
    if (chdir(name) != 0)
        return false;
    if (stat(".", &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino) {
        // Back where it was, so as not to stay elsewhere; the entry fails
        // whether or not that succeeds.
        if (dir_fd != AT_FDCWD && fchdir(dir_fd) != 0)
            errno = ENOTDIR;
        errno = ENOTDIR;
        return false;
    }
    level.fd = -1;
    level.access = access_search;
    level.dev = before.st_dev;
    level.ino = before.st_ino;
    level.known = true;
    return true;
}

// Memory the C library could not get for a stream goes to the program's
// new handler, as memory the program asks for does: a search that silently
// read nothing would give a wrong total.
void Out_Of_Memory()
{
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr)
        throw std::bad_alloc();
    handler();
}

// A stream reading the current directory, which is level, from its first
// entry: on a descriptor of its own, so that the level's outlives it.
DIR* Open_Stream(const Level& level)
{
    int fd = Open_At(level.fd >= 0 ? level.fd : AT_FDCWD, ".", O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return nullptr;
    DIR* stream = fdopendir(fd);
    if (stream == nullptr) {
        int error = errno;
        close(fd);
        if (error == ENOMEM)
            Out_Of_Memory();
        errno = error;
    }
    return stream;
}

// The attribute byte and size of the entry name in dir_fd. An entry whose
// stat fails is still a directory, to be walked, when it opens as one. 0,
// or the reason it could not be examined: ENOENT when it vanished.
int Examine(int dir_fd, const char* name, unsigned char& attrib, std::uint64_t& size)
{
    attrib = 0;
    size = 0;
    struct stat info;
    if (fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        attrib = S_ISDIR(info.st_mode) ? attr_directory : 0;
        size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size);
        return 0;
    }
    int error = errno;
    int fd = error == ENOENT ? -1 : openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return error;
    close(fd);
    attrib = attr_directory;
    return 0;
}

}  // namespace

int Deliver_Next(Dir_Entry* record)
{
    Posix_Search* search = search_of(record);
    if (!search->is_open || search->level >= levels.size() || levels[search->level].stream == nullptr)
        return 1;
    Level& level = levels[search->level];
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(level.stream);
        if (entry == nullptr)
            return 1;
        ++level.position;
        unsigned char attrib;
        std::uint64_t size;
        int error = Examine(dirfd(level.stream), entry->d_name, attrib, size);
        if (!Mask_Delivers(attrib, search->mask))
            continue;
        Deliver(record, entry->d_name, attrib, size, error);
        return 0;
    }
}

bool Open_Level(int dir_fd, const char* name, Level& level)
{
    int fd = Open_At(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0)
        return errno == EACCES && Enter_Search_Only(dir_fd, name, level);
    // Never searched, so the working directory need not follow it there.
    if (Is_Child_Name(name) && Is_Kernel_Fs_Root(dir_fd, fd)) {
        level.fd = fd;
        level.access = access_none;
        return true;
    }
    if (fchdir(fd) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return false;
    }
    level.fd = fd;
    level.access = access_read;
    return true;
}

bool Return_To(const Level& level)
{
    return fchdir(level.fd) == 0;
}

bool Suspend_Search(Level& level)
{
    level.reading = level.stream != nullptr;
    if (level.reading)
        closedir(level.stream);
    level.stream = nullptr;
    return true;
}

// Opens a new stream and passes over the entries the search had read: a
// stream's own position is not defined once it is closed.
bool Resume_Search(Level& level)
{
    if (!level.reading)
        return true;
    level.stream = Open_Stream(level);
    if (level.stream == nullptr)
        return false;
    for (std::uint64_t i = 0; i < level.position; ++i)
        if (readdir(level.stream) == nullptr)
            break;
    return true;
}

void Close_Search(Level& level)
{
    if (level.stream != nullptr)
        closedir(level.stream);
    level.stream = nullptr;
    level.reading = false;
    level.position = 0;
}

int find_first(const char*, unsigned char mask, Dir_Entry* record)
{
    Posix_Search* search = new (record->search) Posix_Search{false, mask, 0};
    if (!Know_Cwd())
        return 1;
    Level& level = levels.back();
    if (level.access == access_none) {
        errno = 0;  // nothing in it, as in an empty directory
        return 1;
    }
    Close_Search(level);  // one search at a time reads a directory
    level.stream = Open_Stream(level);
    if (level.stream == nullptr)
        return 1;
    search->level = levels.size() - 1;
    search->is_open = true;
    return Deliver_First(record);
}

void find_close(Dir_Entry* record)
{
    Posix_Search* search = search_of(record);
    if (!search->is_open)
        return;
    search->is_open = false;
    if (search->level < levels.size())
        Close_Search(levels[search->level]);
}
