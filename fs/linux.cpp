// Linux binding of the file-system services, built to cost as few system
// calls as the kernel allows. The current directory's path is kept here, so
// current_dir and full_path ask the kernel nothing once it is known; entries
// are read with getdents64 into a buffer shared by all open searches, and
// only entries that are not directories are stat'ed, on the directory's own
// descriptor. Like the portable binding, an entry is either a directory
// (0x10) or a plain entry (0), and symbolic links are never followed.
//
// The walk moves through the tree one component at a time: a child is
// opened by its name in the directory it is entered from, never by its full
// path, and every directory on the way down keeps its descriptor, which
// serves its search and the return to it. So no lookup resolves more than
// one name, a link put in place of any directory on the way is never
// followed, and a level costs the same at any depth. The current directory
// is that descriptor: the process's own working directory stays where it
// started, and entering or leaving a directory costs no chdir. When the
// descriptor limit runs out, the shallowest levels give theirs back and take
// a fresh one when the walk returns to them, checked to be the same
// directory.
// Single-threaded, like the scanner.
#include "fs/fs.hpp"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// Bytes one getdents64 call may fill: a directory of a few hundred entries
// is read in one call. Only the part the kernel fills is ever touched.
// (Larger reads, and stats sorted by inode within a read, measured no
// faster on big trees and slower on a directory of 200,000 files.)
constexpr std::size_t read_size = 32 * 1024;

// The deepest chain a path can hold: one-letter names, a slash each.
constexpr rlim_t deepest_levels = path_capacity / 2;

// One directory on the way from the base (the start directory, or the one
// an absolute path entered) down to the current directory.
struct Level {
    int fd;              // -1 while given back, or when none was opened
    bool readable;       // fd may be read, not only entered
    bool read_from;      // a search has moved fd's offset: rewind first
    bool given_back;     // dev and ino tell which directory fd must be again
    dev_t dev;
    ino_t ino;
    off_t offset;        // where fd stood when it was given back
    std::size_t cwd_length;  // the length of the kept path here
};

// The current directory's path, once it is known: asked for once, then
// kept right by change_dir.
char cwd[path_capacity];
std::size_t cwd_length = 0;  // 0 while unknown

// The start directory: the path the first current_dir gave and a
// descriptor of it, opened then, which is never given back.
char start_path[path_capacity];
int start_fd = -1;
bool start_readable = false;

// levels.back() is the current directory; empty while it is unknown.
std::vector<Level> levels;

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
    unsigned char mask;
    std::uint32_t level;  // the index of the directory it reads in levels
    std::uint32_t start;  // the search's region in entry_buffer
    std::uint32_t next;   // the next unread entry
    std::uint32_t end;    // the end of the entries read so far
};
static_assert(sizeof(Linux_Search) <= sizeof(Dir_Entry::search));

Linux_Search* search_of(Dir_Entry* record)
{
    return std::launder(reinterpret_cast<Linux_Search*>(record->search));
}

// Grows the buffer, keeping the regions of the open searches. Exhaustion
// goes to the program's new handler: a search that silently read nothing
// would give a wrong total.
void Reserve_Buffer(std::size_t needed)
{
    if (needed <= buffer_capacity)
        return;
    std::size_t capacity = buffer_capacity * 2 > needed ? buffer_capacity * 2 : needed;
    // Not cleared: a page the kernel never fills is never touched.
    char* grown = new char[capacity];
    if (buffer_top != 0)
        std::memcpy(grown, entry_buffer, buffer_top);
    delete[] entry_buffer;
    entry_buffer = grown;
    buffer_capacity = capacity;
}

// Allows as many descriptors as the deepest walk can use, where the hard
// limit lets it; below that, levels give theirs back as they must.
void Raise_Descriptor_Limit()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    rlim_t wanted = deepest_levels + 64;  // and what the process has open besides
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted)
        return;
    bool hard_allows = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted;
    limit.rlim_cur = hard_allows ? wanted : limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

bool Same_Directory(int fd, const Level& level)
{
    struct stat info;
    return fstat(fd, &info) == 0 && info.st_dev == level.dev && info.st_ino == level.ino;
}

// Every level above the base and below first_held has given back its
// descriptor; every one from first_held on holds one.
std::size_t first_held = 1;

// Gives back the descriptors of the shallowest half of the levels that hold
// one, except the base and the current directory, remembering for each
// which directory it was and where its search stood; false when there was
// none to give.
bool Give_Back_Descriptors()
{
    std::size_t held = levels.size() > first_held + 1 ? levels.size() - 1 - first_held : 0;
    std::size_t end = first_held + (held + 1) / 2;
    for (; first_held < end; ++first_held) {
        Level& level = levels[first_held];
        struct stat info;
        off_t offset = level.read_from ? lseek(level.fd, 0, SEEK_CUR) : 0;
        if (offset < 0 || fstat(level.fd, &info) != 0)
            return false;  // kept: without these it could not be taken up again
        level.dev = info.st_dev;
        level.ino = info.st_ino;
        level.offset = offset;
        level.given_back = true;
        close(level.fd);
        level.fd = -1;
    }
    return held > 0;
}

// Opens name in dir_fd, giving back descriptors while the limit stops it.
int Open_At(int dir_fd, const char* name, int flags)
{
    for (;;) {
        int fd = openat(dir_fd, name, flags | O_CLOEXEC);
        if (fd >= 0 || errno != EMFILE || !Give_Back_Descriptors())
            return fd;
    }
}

// Opens the directory name in dir_fd without following a link in it. A
// directory that may be searched but not read is still opened, for
// entering only.
int Open_Directory(int dir_fd, const char* name, bool& readable)
{
    int fd = Open_At(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    readable = fd >= 0;
    if (fd < 0 && errno == EACCES)
        fd = Open_At(dir_fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW);
    return fd;
}

// Whether the directory may be searched, which entering it needs: a lookup
// of "." in it asks for that permission.
bool Searchable(int fd)
{
    struct stat info;
    return fstatat(fd, ".", &info, 0) == 0;
}

// false once the kernel has said it has no openat2.
bool have_openat2 = true;

// Opens "name/." in dir_fd with openat2, following no link on the way: one
// call that opens the directory and, by looking up "." in it, checks the
// search permission that entering it needs. -1 with errno ENOSYS where
// openat2 cannot do it.
int Open_Searchable(int dir_fd, const char* name, int flags)
{
    std::size_t length = std::strlen(name);
    char dotted[name_capacity + 2];
    if (!have_openat2 || length >= name_capacity || std::strchr(name, '/') != nullptr) {
        errno = ENOSYS;
        return -1;
    }
    std::memcpy(dotted, name, length);
    std::memcpy(dotted + length, "/.", 3);
    struct open_how how = {};
    how.flags = static_cast<std::uint64_t>(flags | O_DIRECTORY | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS;
    for (;;) {
        int fd = static_cast<int>(syscall(SYS_openat2, dir_fd, dotted, &how, sizeof how));
        if (fd >= 0 || errno != EMFILE || !Give_Back_Descriptors()) {
            if (fd < 0 && errno == ENOSYS)
                have_openat2 = false;
            return fd;
        }
    }
}

// Opens the directory name in dir_fd to make it the current one: never
// through a link in its place, and only when it may be searched, as a
// change of directory asks. The walk keeps the current directory as this
// descriptor and never moves the process's own. Where openat2 is missing
// (or a filter refuses it), an open and a lookup of "." in it do the same.
int Enter_Directory(int dir_fd, const char* name, bool& readable)
{
    int fd = Open_Searchable(dir_fd, name, O_RDONLY);
    readable = fd >= 0;
    if (fd < 0 && errno == EACCES)
        fd = Open_Searchable(dir_fd, name, O_PATH);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
        return fd;
    fd = Open_Directory(dir_fd, name, readable);
    if (fd >= 0 && !Searchable(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

void Close_Level(const Level& level)
{
    if (level.fd >= 0 && level.fd != start_fd)
        close(level.fd);
}

// Leaves only the first count levels.
void Drop_Levels(std::size_t count)
{
    while (levels.size() > count) {
        Close_Level(levels.back());
        levels.pop_back();
    }
    if (first_held > levels.size())
        first_held = levels.size() > 1 ? levels.size() : 1;
}

void Push_Level(int fd, bool readable)
{
    levels.push_back(Level{fd, readable, false, false, 0, 0, 0, cwd_length});
}

// The start: the current directory's path, and a descriptor of it that is
// checked to be the directory the path names.
bool Know_Cwd()
{
    if (cwd_length != 0)
        return true;
    Raise_Descriptor_Limit();
    if (getcwd(cwd, sizeof cwd) == nullptr)
        return false;
    cwd_length = std::strlen(cwd);
    bool readable;
    int fd = Open_Directory(AT_FDCWD, ".", readable);
    struct stat named;
    Level start{fd, readable, false, false, 0, 0, 0, cwd_length};
    if (fd >= 0 && lstat(cwd, &named) == 0) {
        start.dev = named.st_dev;
        start.ino = named.st_ino;
    }
    if (fd < 0 || !Same_Directory(fd, start)) {
        if (fd >= 0)
            close(fd);
        cwd_length = 0;
        return false;
    }
    Drop_Levels(0);
    levels.push_back(start);
    start_fd = fd;
    start_readable = readable;
    std::memcpy(start_path, cwd, cwd_length + 1);
    return true;
}

// The name of path's last component when path is a child of the current
// directory, or nullptr.
const char* Child_Name(const char* path)
{
    if (levels.empty() || std::strncmp(path, cwd, cwd_length) != 0)
        return nullptr;
    const char* name = path + cwd_length;
    if (cwd_length != 1 && *name++ != '/')  // "/" already ends in the separator
        return nullptr;
    if (*name == '\0' || std::strchr(name, '/') != nullptr || std::strcmp(name, ".") == 0 ||
        std::strcmp(name, "..") == 0)
        return nullptr;
    return name;
}

int Enter_Child(const char* name)
{
    std::size_t name_length = std::strlen(name);
    std::size_t dir_length = cwd_length == 1 ? 0 : cwd_length;
    if (dir_length + 1 + name_length >= path_capacity)
        return 1;
    bool readable;
    int fd = Enter_Directory(levels.back().fd, name, readable);
    if (fd < 0)
        return 1;
    cwd[dir_length] = '/';
    std::memcpy(cwd + dir_length + 1, name, name_length + 1);
    cwd_length = dir_length + 1 + name_length;
    Push_Level(fd, readable);
    return 0;
}

// Takes a fresh descriptor of a level given back, by ".." from its child,
// which is the current directory: it must be the same directory as before,
// or the walk would go on outside the tree.
bool Take_Up_Again(Level& level)
{
    bool readable;
    int fd = Open_Directory(levels.back().fd, "..", readable);
    if (fd < 0)
        return false;
    // A search that stood in it goes on where it stood, and must be able to.
    if (!Same_Directory(fd, level) || (level.read_from && !readable) ||
        (level.read_from && lseek(fd, level.offset, SEEK_SET) != level.offset)) {
        close(fd);
        return false;
    }
    level.fd = fd;
    level.readable = readable;
    level.given_back = false;
    first_held = levels.size() - 2;  // the level below the current one
    return true;
}

// Drops the last component of the kept path; the root stays the root.
void Climb_Cwd()
{
    char* slash = std::strrchr(cwd, '/');
    cwd_length = slash == cwd ? 1 : static_cast<std::size_t>(slash - cwd);
    cwd[cwd_length] = '\0';
}

// Above the base, by "..", as the system resolves it; while no directory is
// known, the process's own directory is the current one.
int Enter_Above_Base()
{
    if (levels.empty())
        return chdir("..") != 0;
    bool readable;
    int fd = Enter_Directory(levels.back().fd, "..", readable);
    if (fd < 0)
        return 1;
    Drop_Levels(0);
    Climb_Cwd();
    Push_Level(fd, readable);
    return 0;
}

// Back to the directory the current one was entered from, through the
// descriptor it kept.
int Enter_Parent()
{
    if (levels.size() < 2)
        return Enter_Above_Base();
    Level& parent = levels[levels.size() - 2];
    if (parent.fd < 0 && (!parent.given_back || !Take_Up_Again(parent)))
        return 1;
    Drop_Levels(levels.size() - 1);
    cwd_length = parent.cwd_length;
    cwd[cwd_length] = '\0';
    return 0;
}

int Enter_Start()
{
    Drop_Levels(levels.size() != 0 && levels.front().fd == start_fd ? 1 : 0);
    cwd_length = std::strlen(start_path);
    std::memcpy(cwd, start_path, cwd_length + 1);
    if (levels.empty())
        Push_Level(start_fd, start_readable);
    return 0;
}

// path: absolute, but neither the start directory nor a child of the
// current one. Opened as a whole, the last component never a link.
int Enter_Absolute(const char* path)
{
    std::size_t length = std::strlen(path);
    if (length >= path_capacity)
        return 1;
    bool readable;
    int fd = Enter_Directory(AT_FDCWD, path, readable);
    if (fd < 0)
        return 1;
    Drop_Levels(0);
    std::memcpy(cwd, path, length + 1);
    cwd_length = length;
    Push_Level(fd, readable);
    return 0;
}

// Reads the next entries of the search into its region; false at the end
// or on a read error.
bool Read_Entries(Linux_Search* search, int dir_fd)
{
    ssize_t length = getdents64(dir_fd, entry_buffer + search->start, read_size);
    if (length <= 0)
        return false;
    search->next = search->start;
    search->end = search->start + static_cast<std::uint32_t>(length);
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
    if (!search->is_open || search->level >= levels.size() || levels[search->level].fd < 0)
        return 1;
    int dir_fd = levels[search->level].fd;
    for (;;) {
        if (search->next == search->end && !Read_Entries(search, dir_fd))
            return 1;
        auto* entry = reinterpret_cast<const dirent64*>(entry_buffer + search->next);
        search->next += entry->d_reclen;
        std::size_t length = std::strlen(entry->d_name);
        if (length >= name_capacity)
            continue;
        unsigned char attrib;
        std::uint64_t size;
        if (!Examine_Entry(dir_fd, entry, attrib, size) || (attrib & ~search->mask) != 0)
            continue;
        record->attrib = attrib;
        record->size = size;
        std::memcpy(record->name, entry->d_name, length + 1);
        return 0;
    }
}

// The current directory's descriptor, ready to be read from its first
// entry; -1 when it may not be read.
int Readable_Current()
{
    Level& level = levels.back();
    if (level.fd < 0 || !level.readable)
        return -1;
    if (level.read_from && lseek(level.fd, 0, SEEK_SET) != 0)
        return -1;
    level.read_from = true;
    return level.fd;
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
    if (std::strcmp(path, "..") == 0)
        return Enter_Parent();
    if (path[0] != '/')
        return 1;
    if (const char* name = Child_Name(path))
        return Enter_Child(name);
    if (start_fd >= 0 && std::strcmp(path, start_path) == 0)
        return Enter_Start();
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
    auto top = static_cast<std::uint32_t>(buffer_top);
    Linux_Search* search = new (record->search) Linux_Search{false, mask, 0, top, top, top};
    if (!Know_Cwd())
        return 1;
    Reserve_Buffer(buffer_top + read_size);
    if (Readable_Current() < 0)
        return 1;
    search->level = static_cast<std::uint32_t>(levels.size() - 1);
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
    search->is_open = false;
    buffer_top = search->start;
}
