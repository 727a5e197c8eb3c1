// Linux binding of the file-system services, built to cost as few system
// calls as the kernel allows. The current directory's path is kept here, so
// current_dir and full_path ask the kernel nothing once it is known; entries
// are read with getdents64 into a buffer shared by all open searches, and
// only entries that are not directories are stat'ed, on the directory's own
// descriptor. Like the portable binding, an entry is either a directory
// (0x10) or a plain entry (0), and symbolic links are never followed.
// Single-threaded, like the scanner.
#include "fs/fs.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes one getdents64 call may fill: a directory of a few hundred entries
// is read in one call. Only the part the kernel fills is ever touched.
// (Larger reads, and stats sorted by inode within a read, measured no
// faster on big trees and slower on a directory of 200,000 files.)
constexpr std::size_t read_size = 32 * 1024;

// The current directory, once it is known: asked for once, then kept right
// by change_dir.
char cwd[path_capacity];
std::size_t cwd_length = 0;  // 0 while unknown

// The descriptor change_dir opened to enter the current directory, handed to
// the next find_first so that a search costs no second open; -1 when none.
int entered_fd = -1;
bool entered_readable = false;

// The entries of every open search lie in one buffer, one region per search,
// stacked in the order the searches were opened. Searches nest, as the walk
// opens them: a search reads its next entries only while no search opened
// after it is still open, so it may then refill from the start of its region
// up to the end of the buffer. The buffer grows with the depth of the open
// searches, never with the number of entries.
char* entry_buffer = nullptr;
std::size_t buffer_capacity = 0;
std::size_t buffer_top = 0;  // the end of the last open search's region

struct Linux_Search {
    bool is_open;  // false in a record that never opened or was closed
    int fd;
    unsigned char mask;
    std::size_t start;  // the search's region in entry_buffer
    std::size_t next;   // the next unread entry
    std::size_t end;    // the end of the entries read so far
};
static_assert(sizeof(Linux_Search) <= sizeof(Dir_Entry::search));

Linux_Search* search_of(Dir_Entry* record)
{
    return std::launder(reinterpret_cast<Linux_Search*>(record->search));
}

bool Reserve_Buffer(std::size_t needed)
{
    if (needed <= buffer_capacity)
        return true;
    std::size_t capacity = buffer_capacity * 2 > needed ? buffer_capacity * 2 : needed;
    // Not cleared: a page the kernel never fills is never touched.
    char* grown = static_cast<char*>(std::realloc(entry_buffer, capacity));
    if (grown == nullptr)
        return false;
    entry_buffer = grown;
    buffer_capacity = capacity;
    return true;
}

// Reads the next entries of the search into its region; false at the end
// or on a read error.
bool Read_Entries(Linux_Search* search)
{
    ssize_t length = getdents64(search->fd, entry_buffer + search->start, read_size);
    if (length <= 0)
        return false;
    search->next = search->start;
    search->end = search->start + static_cast<std::size_t>(length);
    buffer_top = search->end;
    return true;
}

// The attribute byte and size of an entry, stat'ing it only when the
// directory does not tell its type or it is not a directory; false when it
// vanished or cannot be examined.
bool Examine_Entry(int dir_fd, const dirent64* entry, unsigned char& attrib, std::uint64_t& size)
{
    if (entry->d_type == DT_DIR) {
        attrib = attr_directory;
        size = 0;
        return true;
    }
    struct stat info;
    if (fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    attrib = S_ISDIR(info.st_mode) ? attr_directory : 0;
    size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size);
    return true;
}

// Fills record from the next entry the mask lets through.
int Deliver_Next(Dir_Entry* record)
{
    Linux_Search* search = search_of(record);
    for (;;) {
        if (search->next == search->end && !Read_Entries(search))
            return 1;
        auto* entry = reinterpret_cast<const dirent64*>(entry_buffer + search->next);
        search->next += entry->d_reclen;
        std::size_t length = std::strlen(entry->d_name);
        if (length >= name_capacity)
            continue;
        unsigned char attrib;
        std::uint64_t size;
        if (!Examine_Entry(search->fd, entry, attrib, size) || (attrib & ~search->mask) != 0)
            continue;
        record->attrib = attrib;
        record->size = size;
        std::memcpy(record->name, entry->d_name, length + 1);
        return 0;
    }
}

void Forget_Entered()
{
    if (entered_fd >= 0)
        close(entered_fd);
    entered_fd = -1;
}

// Opens the directory at path without following a link in its last
// component. A directory that may be searched but not read is still opened,
// for entering only.
int Open_Directory(const char* path, bool& readable)
{
    int fd = openat(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    readable = fd >= 0;
    if (fd < 0 && errno == EACCES)
        fd = openat(AT_FDCWD, path, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd;
}

bool Know_Cwd()
{
    if (cwd_length != 0)
        return true;
    if (getcwd(cwd, sizeof cwd) == nullptr)
        return false;
    cwd_length = std::strlen(cwd);
    return true;
}

// Drops the last component of the kept path; the root stays the root.
void Climb_Cwd()
{
    if (cwd_length == 0)
        return;
    char* slash = std::strrchr(cwd, '/');
    cwd_length = slash == cwd ? 1 : static_cast<std::size_t>(slash - cwd);
    cwd[cwd_length] = '\0';
}

int Enter_Parent()
{
    if (chdir("..") != 0)
        return 1;
    Climb_Cwd();
    return 0;
}

// path: absolute, as current_dir or full_path formed it.
int Enter_Absolute(const char* path)
{
    std::size_t length = std::strlen(path);
    if (length >= path_capacity)
        return 1;
    bool readable;
    int fd = Open_Directory(path, readable);
    if (fd < 0)
        return 1;
    if (fchdir(fd) != 0) {
        close(fd);
        return 1;
    }
    entered_fd = fd;
    entered_readable = readable;
    std::memcpy(cwd, path, length + 1);
    cwd_length = length;
    return 0;
}

// A descriptor to read the current directory: the one it was entered by,
// or a new one.
int Open_Current()
{
    int fd = entered_fd;
    bool readable = entered_readable;
    entered_fd = -1;
    if (fd < 0)
        return openat(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!readable) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int current_dir(char* buffer, std::size_t size)
{
    if (!Know_Cwd() || cwd_length >= size)
        return 1;
    std::memcpy(buffer, cwd, cwd_length + 1);
    return 0;
}

int change_dir(const char* path)
{
    Forget_Entered();
    if (std::strcmp(path, "..") == 0)
        return Enter_Parent();
    if (path[0] != '/')
        return 1;
    return Enter_Absolute(path);
}

int full_path(char* buffer, const char* name, std::size_t size)
{
    if (!Know_Cwd())
        return 1;
    std::size_t dir_length = cwd_length == 1 ? 0 : cwd_length;  // "/" ends in the separator
    std::size_t name_length = std::strlen(name);
    if (dir_length + 1 + name_length + 1 > size)
        return 1;
    std::memcpy(buffer, cwd, dir_length);
    buffer[dir_length] = '/';
    std::memcpy(buffer + dir_length + 1, name, name_length + 1);
    return 0;
}

int find_first(const char*, unsigned char mask, Dir_Entry* record)
{
    Linux_Search* search = new (record->search) Linux_Search{false, -1, mask, buffer_top, buffer_top, buffer_top};
    if (!Reserve_Buffer(buffer_top + read_size))
        return 1;
    search->fd = Open_Current();
    if (search->fd < 0)
        return 1;
    search->is_open = true;
    if (Deliver_Next(record) != 0) {
        find_close(record);
        return 1;
    }
    return 0;
}

int find_next(Dir_Entry* record)
{
    return Deliver_Next(record);
}

void find_close(Dir_Entry* record)
{
    Linux_Search* search = search_of(record);
    if (!search->is_open)
        return;
    close(search->fd);
    search->is_open = false;
    buffer_top = search->start;
}
