// Linux binding of the file-system services, built to cost as few system
// calls as the kernel allows, on the directory levels of posix_levels.hpp.
// The current directory is its level's descriptor: a child is entered with
// one openat2 that also checks its search permission, the process's own
// working directory stays where it started, and entering or leaving a
// directory costs no chdir. Entries are read with getdents64 into a buffer
// shared by all open searches, and only entries that are not directories
// are stat'ed, on the directory's own descriptor. An entry is either a
// directory (0x10) or a plain entry (0); symbolic links are never followed.
#include "fs/fs.hpp"
#include "fs/linux_dirs.hpp"
#include "fs/posix_levels.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace {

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

// Reads the next entries of the search into its region; false at the end
// (errno 0) or on a read error.
bool Read_Entries(Linux_Search* search, int dir_fd)
{
    Reserve_Buffer(search->start + read_size);
    ssize_t got = getdents64(dir_fd, entry_buffer + search->start, read_size);
    if (got <= 0) {
        if (got == 0)
            errno = 0;
        return false;
    }
    search->next = search->start;
    search->end = search->start + static_cast<std::uint32_t>(got);
    buffer_top = search->end;
    return true;
}

// The current directory's descriptor, ready to be read from its first
// entry; -1 with errno set when it may not be read.
int Readable_Current()
{
    Level& level = levels.back();
    if (level.fd < 0 || level.access != access_read) {
        // Opened for searching only; or holding nothing, as an empty one.
        errno = level.access == access_none ? 0 : EACCES;
        return -1;
    }
    if (level.reading && lseek(level.fd, 0, SEEK_SET) != 0)
        return -1;
    level.reading = true;
    return level.fd;
}

}  // namespace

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
        unsigned char attrib;
        std::uint64_t size;
        int error = Examine_Entry(dir_fd, entry, attrib, size);
        if (!Mask_Delivers(attrib, search->mask))
            continue;
        Deliver(record, entry->d_name, attrib, size, error);
        return 0;
    }
}

bool Open_Level(int dir_fd, const char* name, Level& level)
{
    do
        level.fd = Enter_Directory(dir_fd, name, level.access);
    while (Retry_After_Give_Back(level.fd));
    return level.fd >= 0;
}

bool Return_To(const Level&)
{
    return true;  // the process's working directory never moves
}

bool Suspend_Search(Level& level)
{
    off_t offset = level.reading ? lseek(level.fd, 0, SEEK_CUR) : 0;
    level.position = static_cast<std::uint64_t>(offset);
    return offset >= 0;
}

// A search that stood in it goes on where it stood, and must be able to.
bool Resume_Search(Level& level)
{
    if (!level.reading)
        return true;
    if (level.access != access_read) {
        errno = EACCES;  // it may no longer be read where its search stood
        return false;
    }
    auto offset = static_cast<off_t>(level.position);
    return lseek(level.fd, offset, SEEK_SET) == offset;
}

void Close_Search(Level&) {}

int find_first(const char*, unsigned char mask, Dir_Entry* record)
{
    auto top = static_cast<std::uint32_t>(buffer_top);
    Linux_Search* search = new (record->search) Linux_Search{false, mask, 0, top, top, top};
    if (!Know_Cwd())
        return 1;
    if (Readable_Current() < 0)
        return 1;
    search->level = static_cast<std::uint32_t>(levels.size() - 1);
    search->is_open = true;
    return Deliver_First(record);
}

void find_close(Dir_Entry* record)
{
    Linux_Search* search = search_of(record);
    if (!search->is_open)
        return;
    search->is_open = false;
    buffer_top = search->start;
}
