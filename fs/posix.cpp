// POSIX binding of the file-system services: openat/fchdir, fdopendir/
// readdir and fstatat. POSIX knows no hidden, system or archive attributes,
// so an entry is either a directory (0x10) or a plain entry (0); symbolic
// links are never followed, also not one that replaced a directory between
// its listing and its entry.
//
// The walk moves through the tree one component at a time: a child is
// opened by its name in the directory it is entered from, never by its full
// path, and every directory on the way down keeps a descriptor for the
// return to it. So no lookup resolves more than one name, a link put in
// place of any directory on the way is never followed, and a level costs
// the same at any depth. When the descriptor limit runs out, the shallowest
// levels give back their descriptors and their searches' streams, and take
// fresh ones when the walk returns to them, checked to be the same
// directory, each search going on where it stood.
#include "fs/fs.hpp"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The deepest chain a path can hold: one-letter names, a slash each; every
// level may hold a descriptor and a search's stream.
constexpr rlim_t deepest_levels = path_capacity / 2;

// One directory on the way from the base (the start directory, or the one
// an absolute path entered) down to the current directory.
struct Level {
    int fd;           // -1 while given back, or for a directory that may not be read
    DIR* search;      // the stream of the search open in it, if any
    bool suspended;   // that search gave back its stream: position tells where it stood
    bool known;       // dev and ino tell which directory it is
    dev_t dev;
    ino_t ino;
    long position;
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

// levels.back() is the current directory; empty while it is unknown. Never
// destroyed, so that the streams it holds stay reachable when a run ends
// from inside the walk.
std::vector<Level>& levels = *new std::vector<Level>;

// Every level above the base and below first_held has given back what it
// held.
std::size_t first_held = 1;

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

// Allows as many descriptors as the deepest walk can use, where the hard
// limit lets it; below that, levels give theirs back as they must.
void Raise_Descriptor_Limit()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    rlim_t wanted = 2 * deepest_levels + 64;  // and what the process has open besides
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted)
        return;
    bool hard_allows = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted;
    limit.rlim_cur = hard_allows ? wanted : limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

bool Is(const struct stat& info, const Level& level)
{
    return level.known && info.st_dev == level.dev && info.st_ino == level.ino;
}

bool Same_Directory(int fd, const Level& level)
{
    struct stat info;
    return fstat(fd, &info) == 0 && Is(info, level);
}

void Know(Level& level, const struct stat& info)
{
    level.dev = info.st_dev;
    level.ino = info.st_ino;
    level.known = true;
}

// Gives back what one level holds, remembering which directory it is and
// where its search stood; false when that cannot be known.
bool Give_Back(Level& level)
{
    struct stat info;
    if (!level.known && (level.fd < 0 || fstat(level.fd, &info) != 0))
        return false;
    if (!level.known)
        Know(level, info);
    if (level.search != nullptr) {
        level.position = telldir(level.search);
        closedir(level.search);
        level.search = nullptr;
        level.suspended = true;
    }
    if (level.fd >= 0)
        close(level.fd);
    level.fd = -1;
    return true;
}

// Gives back the descriptors of the shallowest half of the levels that hold
// any, except the base and the current directory; false when there was
// none to give.
bool Give_Back_Descriptors()
{
    std::size_t held = levels.size() > first_held + 1 ? levels.size() - 1 - first_held : 0;
    std::size_t end = first_held + (held + 1) / 2;
    for (; first_held < end; ++first_held)
        if (!Give_Back(levels[first_held]))
            return false;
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

void Close_Level(const Level& level)
{
    if (level.search != nullptr)
        closedir(level.search);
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

Level New_Level(int fd)
{
    return Level{fd, nullptr, false, false, 0, 0, 0, cwd_length};
}

// A level for a directory that may be searched but not read: no descriptor,
// and the directory known by what stat says of it.
Level Search_Only_Level(const struct stat& info)
{
    Level level = New_Level(-1);
    Know(level, info);
    return level;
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
    // One it may not search holds entries that cannot be examined.
    struct stat named, here;
    if (lstat(cwd, &named) != 0 || stat(".", &here) != 0) {
        cwd_length = 0;
        return false;
    }
    Level start = New_Level(Open_At(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY));
    Know(start, named);
    if (start.fd >= 0 && !Same_Directory(start.fd, start)) {
        close(start.fd);
        cwd_length = 0;
        return false;
    }
    Drop_Levels(0);
    levels.push_back(start);
    start_fd = start.fd;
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

// Enters name, a directory in the current one that may be searched but not
// read, which open refuses. chdir follows a link that replaced it after the
// lstat, so the directory it arrived in must be the one the lstat saw.
bool Enter_Search_Only(int parent, const char* name, Level& entered)
{
    struct stat before, after;
    if (fstatat(parent, name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(before.st_mode))
        return false;
    if (chdir(name) != 0)
        return false;
    if (stat(".", &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino) {
        if (parent >= 0)
            fchdir(parent);  // back where it was, so as not to stay elsewhere
        return false;
    }
    entered = Search_Only_Level(before);
    return true;
}

void Append_Cwd(const char* name, std::size_t dir_length, std::size_t name_length)
{
    cwd[dir_length] = '/';
    std::memcpy(cwd + dir_length + 1, name, name_length + 1);
    cwd_length = dir_length + 1 + name_length;
}

int Enter_Child(const char* name)
{
    std::size_t name_length = std::strlen(name);
    std::size_t dir_length = cwd_length == 1 ? 0 : cwd_length;
    if (dir_length + 1 + name_length >= path_capacity)
        return 1;
    int parent = levels.back().fd >= 0 ? levels.back().fd : AT_FDCWD;
    int fd = Open_At(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    Level entered = New_Level(fd);
    if (fd < 0 && (errno != EACCES || !Enter_Search_Only(parent, name, entered)))
        return 1;
    if (fd >= 0 && fchdir(fd) != 0) {
        close(fd);
        return 1;
    }
    Append_Cwd(name, dir_length, name_length);
    entered.cwd_length = cwd_length;
    levels.push_back(entered);
    return 0;
}

// A stream reading the current directory, which is level: from its first
// entry, or, for a search whose stream was given back, where it stood.
DIR* Open_Stream(Level& level, bool resumed)
{
    int fd = Open_At(level.fd >= 0 ? level.fd : AT_FDCWD, ".", O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return nullptr;
    if (resumed && !Same_Directory(fd, level)) {
        close(fd);
        return nullptr;
    }
    DIR* stream = fdopendir(fd);
    if (stream == nullptr) {
        close(fd);
        return nullptr;
    }
    if (resumed)
        seekdir(stream, level.position);
    return stream;
}

// Takes up a level that gave back its descriptor, or never had one, by ".."
// from its child, which is the current directory: it must be the same
// directory as before, or the walk would go on outside the tree.
bool Take_Up_Again(Level& level)
{
    int fd = Open_At(AT_FDCWD, "..", O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        struct stat info;
        if (errno != EACCES || chdir("..") != 0)
            return false;
        return stat(".", &info) == 0 && Is(info, level);
    }
    if (!Same_Directory(fd, level) || fchdir(fd) != 0) {
        close(fd);
        return false;
    }
    level.fd = fd;
    first_held = levels.size() - 2;  // the level below the current one
    // Its search goes on where it stood, and must be able to.
    if (level.suspended && (level.search = Open_Stream(level, true)) == nullptr)
        return false;
    level.suspended = false;
    return true;
}

// Drops the last component of the kept path; the root stays the root.
void Climb_Cwd()
{
    char* slash = std::strrchr(cwd, '/');
    cwd_length = slash == cwd ? 1 : static_cast<std::size_t>(slash - cwd);
    cwd[cwd_length] = '\0';
}

// Back to the directory the current one was entered from, through the
// descriptor it kept; above the base, by "..", as the system resolves it.
int Enter_Parent()
{
    if (levels.size() < 2) {
        if (chdir("..") != 0)
            return 1;
        Drop_Levels(0);
        if (cwd_length != 0) {
            Climb_Cwd();
            levels.push_back(New_Level(Open_At(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY)));
        }
        return 0;
    }
    Level& parent = levels[levels.size() - 2];
    if (parent.fd >= 0 ? fchdir(parent.fd) != 0 : !Take_Up_Again(parent))
        return 1;
    Drop_Levels(levels.size() - 1);
    cwd_length = parent.cwd_length;
    cwd[cwd_length] = '\0';
    return 0;
}

int Enter_Start()
{
    if (fchdir(start_fd) != 0)
        return 1;
    Drop_Levels(levels.size() != 0 && levels.front().fd == start_fd ? 1 : 0);
    cwd_length = std::strlen(start_path);
    std::memcpy(cwd, start_path, cwd_length + 1);
    if (levels.empty())
        levels.push_back(New_Level(start_fd));
    return 0;
}

// Enters path, absolute, that may be searched but not read, as
// Enter_Search_Only does for a name.
bool Enter_Search_Only_Path(const char* path, Level& entered)
{
    struct stat before, after;
    if (lstat(path, &before) != 0 || !S_ISDIR(before.st_mode))
        return false;
    if (chdir(path) != 0)
        return false;
    if (stat(".", &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino)
        return false;
    entered = Search_Only_Level(before);
    return true;
}

// path: absolute, but neither the start directory nor a child of the
// current one. Opened as a whole, the last component never a link.
int Enter_Absolute(const char* path)
{
    std::size_t length = std::strlen(path);
    if (length >= path_capacity)
        return 1;
    int fd = Open_At(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    Level entered = New_Level(fd);
    if (fd < 0 && (errno != EACCES || !Enter_Search_Only_Path(path, entered)))
        return 1;
    if (fd >= 0 && fchdir(fd) != 0) {
        close(fd);
        return 1;
    }
    Drop_Levels(0);
    std::memcpy(cwd, path, length + 1);
    cwd_length = length;
    entered.cwd_length = length;
    levels.push_back(entered);
    return 0;
}

// The stream of a search, taken up again where it stood when the walk has
// come back to a level that gave it back.
DIR* Stream_Of(Posix_Search* search)
{
    if (!search->is_open || search->level >= levels.size())
        return nullptr;
    Level& level = levels[search->level];
    if (level.search == nullptr && level.suspended) {
        level.search = Open_Stream(level, true);
        level.suspended = level.search == nullptr;
    }
    return level.search;
}

// Fills record from the next entry the mask lets through; entries that
// vanished since they were read, or cannot be examined, are passed over.
int Deliver_Next(Dir_Entry* record)
{
    Posix_Search* search = search_of(record);
    DIR* stream = Stream_Of(search);
    if (stream == nullptr)
        return 1;
    while (const dirent* entry = readdir(stream)) {
        std::size_t length = std::strlen(entry->d_name);
        if (length >= name_capacity)
            continue;
        struct stat info;
        if (fstatat(dirfd(stream), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        unsigned char attrib = S_ISDIR(info.st_mode) ? attr_directory : 0;
        if ((attrib & ~search->mask) != 0)
            continue;
        record->attrib = attrib;
        record->size = static_cast<std::uint64_t>(info.st_size);
        std::memcpy(record->name, entry->d_name, length + 1);
        return 0;
    }
    return 1;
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
    Posix_Search* search = new (record->search) Posix_Search{false, mask, 0};
    if (!Know_Cwd())
        return 1;
    Level& level = levels.back();
    if (level.search != nullptr)
        closedir(level.search);  // one search at a time reads a directory
    level.suspended = false;
    level.search = Open_Stream(level, false);
    if (level.search == nullptr)
        return 1;
    search->level = levels.size() - 1;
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
    Posix_Search* search = search_of(record);
    if (!search->is_open)
        return;
    search->is_open = false;
    if (search->level >= levels.size())
        return;
    Level& level = levels[search->level];
    if (level.search != nullptr)
        closedir(level.search);
    level.search = nullptr;
    level.suspended = false;
}
