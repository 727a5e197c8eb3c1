#include "fs/posix_levels.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The current directory's path, once it is known: asked for once, then
// kept right by change_dir.
char cwd[path_capacity];
std::size_t cwd_length = 0;  // 0 while unknown

// The start directory: the path the first current_dir gave, and its level,
// which is never given back.
char start_path[path_capacity];
Level start_level;

// Every level above the base and below first_held has given back its
// descriptor.
std::size_t first_held = 1;

// Allows every descriptor the hard limit allows: the deepest walk keeps one
// a level (two while a stream reads it), and the walk in threads one a
// directory in flight. Below that, levels give theirs back as they must.
void Raise_Descriptor_Limit()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

void Know(Level& level, const struct stat& info)
{
    level.dev = info.st_dev;
    level.ino = info.st_ino;
    level.known = true;
}

// Whether found, just opened, is the directory level was.
bool Same_Directory(const Level& found, const Level& level)
{
    struct stat info;
    if (found.fd < 0)
        return found.known && found.dev == level.dev && found.ino == level.ino;
    return fstat(found.fd, &info) == 0 && info.st_dev == level.dev && info.st_ino == level.ino;
}

void Close_Level(Level& level)
{
    Close_Search(level);
    if (level.fd >= 0 && level.fd != start_level.fd)
        close(level.fd);
}

// Gives back what one level holds, remembering which directory it is;
// false when that cannot be known.
bool Give_Back(Level& level)
{
    struct stat info;
    if (!level.known) {
        if (level.fd < 0 || fstat(level.fd, &info) != 0)
            return false;
        Know(level, info);
    }
    if (!Suspend_Search(level))
        return false;
    if (level.fd >= 0)
        close(level.fd);
    level.fd = -1;
    return true;
}

// Gives back the descriptors of the shallowest half of the levels that hold
// one, except the base and the current directory; false when there was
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

// The kept path's length before a child's separator: "/" is one already.
std::size_t Dir_Length()
{
    return cwd_length == 1 ? 0 : cwd_length;
}

void Push_Level(Level level)
{
    level.cwd_length = cwd_length;
    levels.push_back(level);
}

// The name of path's last component when path is a child of the current
// directory, or nullptr.
const char* Child_Name(const char* path)
{
    if (levels.empty() || std::strncmp(path, cwd, cwd_length) != 0)
        return nullptr;
    const char* name = path + cwd_length;
    if (cwd_length != 1 && *name++ != '/')
        return nullptr;
    return *name != '\0' && Is_Child_Name(name) ? name : nullptr;
}

int Enter_Child(const char* name)
{
    std::size_t name_length = std::strlen(name);
    std::size_t dir_length = Dir_Length();
    Level entered;
    if (!Path_Fits(dir_length, name_length) || !Open_Level(Current_Fd(), name, entered))
        return 1;
    cwd[dir_length] = '/';
    std::memcpy(cwd + dir_length + 1, name, name_length + 1);
    cwd_length = dir_length + 1 + name_length;
    Push_Level(entered);
    return 0;
}

// Takes a fresh descriptor of a level given back, by ".." from its child,
// which is the current directory: it must be the same directory as before,
// or the walk would go on outside the tree.
bool Take_Up_Again(Level& level)
{
    Level found;
    if (!Open_Level(Current_Fd(), "..", found))
        return false;
    if (!Same_Directory(found, level)) {
        Close_Level(found);
        errno = error_moved_away;
        return false;
    }
    level.fd = found.fd;
    level.access = found.access;
    first_held = levels.size() - 2;  // the level below the current one
    return Resume_Search(level);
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
    Level entered;
    if (!Open_Level(Current_Fd(), "..", entered))
        return 1;
    Drop_Levels(0);
    Climb_Cwd();
    Push_Level(entered);
    return 0;
}

// Back to the directory the current one was entered from, through the
// descriptor it kept.
int Enter_Parent()
{
    if (levels.size() < 2)
        return Enter_Above_Base();
    Level& parent = levels[levels.size() - 2];
    if (parent.fd < 0 ? !Take_Up_Again(parent) : !Return_To(parent))
        return 1;
    Drop_Levels(levels.size() - 1);
    cwd_length = parent.cwd_length;
    cwd[cwd_length] = '\0';
    return 0;
}

int Enter_Start()
{
    if (!Return_To(start_level))
        return 1;
    Drop_Levels(levels.size() != 0 && levels.front().fd == start_level.fd ? 1 : 0);
    cwd_length = std::strlen(start_path);
    std::memcpy(cwd, start_path, cwd_length + 1);
    if (levels.empty())
        Push_Level(start_level);
    return 0;
}

// path: absolute, but neither the start directory nor a child of the
// current one. Opened as a whole, the last component never a link.
int Enter_Absolute(const char* path)
{
    std::size_t length = std::strlen(path);
    Level entered;
    if (length >= path_capacity || !Open_Level(AT_FDCWD, path, entered))
        return 1;
    Drop_Levels(0);
    std::memcpy(cwd, path, length + 1);
    cwd_length = length;
    Push_Level(entered);
    return 0;
}

}  // namespace

// The start: the current directory's path, and a level of it that is
// checked to be the directory the path names. One that may not be searched
// holds entries that cannot be examined, and is not known.
bool Know_Cwd()
{
    if (cwd_length != 0)
        return true;
    Raise_Descriptor_Limit();
    if (getcwd(cwd, sizeof cwd) == nullptr)
        return false;
    Level named, start;
    struct stat info;
    if (lstat(cwd, &info) != 0)
        return false;
    Know(named, info);
    if (!Open_Level(AT_FDCWD, ".", start))
        return false;
    if (!Same_Directory(start, named)) {
        Close_Level(start);
        return false;
    }
    Know(start, info);
    cwd_length = std::strlen(cwd);
    Drop_Levels(0);
    Push_Level(start);
    start_level = start;
    std::memcpy(start_path, cwd, cwd_length + 1);
    return true;
}

bool Is_Child_Name(const char* name)
{
    return std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

void Deliver(Dir_Entry* record, const char* name, unsigned char attrib, std::uint64_t size, int error)
{
    std::size_t length = Fit_Name(std::strlen(name), attrib, error);
    record->attrib = attrib;
    record->size = size;
    record->error = error;
    std::memcpy(record->name, name, length);
    record->name[length] = '\0';
}

int Current_Fd()
{
    return levels.empty() || levels.back().fd < 0 ? AT_FDCWD : levels.back().fd;
}

int Open_At(int dir_fd, const char* name, int flags)
{
    int fd;
    do
        fd = openat(dir_fd, name, flags | O_CLOEXEC);
    while (Retry_After_Give_Back(fd));
    return fd;
}

bool Retry_After_Give_Back(int fd)
{
    return fd < 0 && errno == EMFILE && Give_Back_Descriptors();
}

char path_separator()
{
    return '/';
}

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
    if (start_level.fd >= 0 && std::strcmp(path, start_path) == 0)
        return Enter_Start();
    return Enter_Absolute(path);
}

int full_path(char* buffer, const char* name, std::size_t size)
{
    if (!Know_Cwd())
        return 1;
    std::size_t dir_length = Dir_Length();
    std::size_t name_length = std::strlen(name);
    if (!Path_Fits(dir_length, name_length, size))
        return 1;
    std::memcpy(buffer, cwd, dir_length);
    buffer[dir_length] = '/';
    std::memcpy(buffer + dir_length + 1, name, name_length + 1);
    return 0;
}

int Deliver_First(Dir_Entry* record)
{
    if (Deliver_Next(record) == 0)
        return 0;
    int error = errno;
    find_close(record);
    errno = error;
    return 1;
}

int find_next(Dir_Entry* record)
{
    return Deliver_Next(record);
}
