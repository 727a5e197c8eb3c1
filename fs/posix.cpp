// POSIX binding of the file-system services: getcwd, open/fchdir, chdir,
// opendir/readdir and fstatat. POSIX knows no hidden, system or archive
// attributes, so an entry is either a directory (0x10) or a plain entry (0);
// symbolic links are never followed, also not one that replaced a directory
// between its listing and its entry.
#include "fs/fs.hpp"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Posix_Search {
    DIR* dir;
    unsigned char mask;
};
static_assert(sizeof(Posix_Search) <= sizeof(Dir_Entry::search));

Posix_Search* search_of(Dir_Entry* record)
{
    return std::launder(reinterpret_cast<Posix_Search*>(record->search));
}

// Fills record from the next entry the mask lets through; entries that
// vanished since they were read, or cannot be examined, are passed over.
int deliver_next(Dir_Entry* record)
{
    Posix_Search* search = search_of(record);
    while (const dirent* entry = readdir(search->dir)) {
        std::size_t length = std::strlen(entry->d_name);
        if (length >= name_capacity)
            continue;
        struct stat info;
        if (fstatat(dirfd(search->dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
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

// Whether two stat results describe the same file.
bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Enters a directory that may be searched but not read, which open refuses.
// chdir follows a link that replaced the directory after the lstat, so the
// directory it arrived in must be the one the lstat saw.
int enter_unreadable(const char* path)
{
    struct stat before, after;
    if (lstat(path, &before) != 0 || !S_ISDIR(before.st_mode))
        return 1;
    if (chdir(path) != 0)
        return 1;
    if (stat(".", &after) != 0 || !same_file(before, after))
        return 1;
    return 0;
}

}  // namespace

int current_dir(char* buffer, std::size_t size)
{
    char cwd[path_capacity];
    if (getcwd(cwd, sizeof cwd) == nullptr)
        return 1;
    std::size_t length = std::strlen(cwd);
    if (length >= size)
        return 1;
    std::memcpy(buffer, cwd, length + 1);
    return 0;
}

int change_dir(const char* path)
{
    if (std::strcmp(path, "..") == 0)
        return chdir(path) == 0 ? 0 : 1;
    int dir = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return errno == EACCES ? enter_unreadable(path) : 1;
    int result = fchdir(dir);
    close(dir);
    return result == 0 ? 0 : 1;
}

int full_path(char* buffer, const char* name, std::size_t size)
{
    char cwd[path_capacity];
    if (current_dir(cwd, sizeof cwd) != 0)
        return 1;
    std::size_t dir_length = std::strlen(cwd);
    if (dir_length == 1)  // the root: "/" already ends in the separator
        dir_length = 0;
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
    Posix_Search* search = new (record->search) Posix_Search{opendir("."), mask};
    if (search->dir == nullptr)
        return 1;
    if (deliver_next(record) != 0) {
        find_close(record);
        return 1;
    }
    return 0;
}

int find_next(Dir_Entry* record)
{
    return deliver_next(record);
}

void find_close(Dir_Entry* record)
{
    Posix_Search* search = search_of(record);
    if (search->dir != nullptr)
        closedir(search->dir);
    search->dir = nullptr;
}
