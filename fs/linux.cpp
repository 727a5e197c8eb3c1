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
#include <algorithm>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
    std::uint32_t examined;  // where the entries' examinations follow them, or 0
    std::uint32_t index;     // the next unread entry's examination
};

// An entry examined before it is delivered.
struct Examined {
    int error;
    unsigned char attrib;
    std::uint64_t size;
};

// Bytes a search's region takes: a read, and the examinations of the most
// entries it can hold (a name of one byte each).
constexpr std::size_t region_size = read_size + read_size / 24 * sizeof(Examined);

// A big read (half the buffer and more) in a process that may run on more
// than one CPU is examined by several threads at once, before its entries
// are delivered: so a start directory of 200,000 files, which the walk
// reads with one search, is not stat'ed one file after the other.
constexpr std::size_t most_examiners = 8;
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

// How many threads examine a big read: none where the process has one CPU
// or a limit on its address space, which threads would take from the walk.
std::size_t Examiners()
{
    static const std::size_t examiners = [] {
        struct rlimit limit;
        if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY)
            return std::size_t{1};
        return std::min(Cpu_Count(), most_examiners);
    }();
    return examiners;
}

void Examine_Range(int dir_fd, const std::vector<const dirent64*>& entries, Examined* examined,
                   std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i)
        examined[i].error = Examine_Entry(dir_fd, entries[i], examined[i].attrib, examined[i].size);
}

// Examines the entries of the search's last read into the room after them,
// several threads at a time, as many as can be had.
void Examine_At_Once(Linux_Search* search, int dir_fd, std::size_t examiners)
{
    std::vector<const dirent64*> entries;
    for (std::uint32_t at = search->start; at < search->end;) {
        auto* entry = reinterpret_cast<const dirent64*>(entry_buffer + at);
        entries.push_back(entry);
        at += entry->d_reclen;
    }
    auto* examined = reinterpret_cast<Examined*>(entry_buffer + search->examined);
    std::vector<std::thread> helpers;
    std::size_t share = (entries.size() + examiners - 1) / examiners;
    std::new_handler run_handler = std::set_new_handler(nullptr);
    try {
        for (std::size_t from = share; from < entries.size(); from += share)
            helpers.emplace_back(Examine_Range, dir_fd, std::cref(entries), examined, from,
                                 std::min(from + share, entries.size()));
    } catch (const std::exception&) {
        // Fewer helpers: the rest is examined here.
    }
    std::set_new_handler(run_handler);
    std::size_t done_by_helpers = helpers.size() * share;
    Examine_Range(dir_fd, entries, examined, 0, share);
    Examine_Range(dir_fd, entries, examined, std::min(share + done_by_helpers, entries.size()), entries.size());
    for (std::thread& helper : helpers)
        helper.join();
}

// Reads the next entries of the search into its region; false at the end
// (errno 0) or on a read error.
bool Read_Entries(Linux_Search* search, int dir_fd)
{
    ssize_t length = getdents64(dir_fd, entry_buffer + search->start, read_size);
    if (length <= 0) {
        if (length == 0)
            errno = 0;
        return false;
    }
    search->next = search->start;
    search->end = search->start + static_cast<std::uint32_t>(length);
    search->examined = 0;
    search->index = 0;
    buffer_top = search->end;
    std::size_t examiners = Examiners();
    if (examiners > 1 && static_cast<std::size_t>(length) > read_size / 2) {
        search->examined = (search->end + alignof(Examined) - 1) / alignof(Examined) * alignof(Examined);
        Examine_At_Once(search, dir_fd, examiners);
        buffer_top = search->start + region_size;
    }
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
        unsigned char attrib;
        std::uint64_t size;
        int error;
        if (search->examined != 0) {
            const auto& examined = reinterpret_cast<const Examined*>(entry_buffer + search->examined)[search->index++];
            attrib = examined.attrib;
            size = examined.size;
            error = examined.error;
        } else {
            error = Examine_Entry(dir_fd, entry, attrib, size);
        }
        if (error == ENOENT || (attrib & ~search->mask) != 0)
            continue;
        Deliver(record, entry->d_name, attrib, size, error);
        return 0;
    }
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
    auto offset = static_cast<off_t>(level.position);
    return level.access == access_read && lseek(level.fd, offset, SEEK_SET) == offset;
}

void Close_Search(Level&)
{
}

int find_first(const char*, unsigned char mask, Dir_Entry* record)
{
    auto top = static_cast<std::uint32_t>(buffer_top);
    Linux_Search* search = new (record->search) Linux_Search{false, mask, 0, top, top, top, 0, 0};
    if (!Know_Cwd())
        return 1;
    Reserve_Buffer(buffer_top + region_size);
    if (Readable_Current() < 0)
        return 1;
    search->level = static_cast<std::uint32_t>(levels.size() - 1);
    search->is_open = true;
    if (Deliver_Next(record) != 0) {
        int error = errno;
        find_close(record);
        errno = error;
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
