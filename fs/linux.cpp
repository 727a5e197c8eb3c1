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

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <pthread.h>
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
    std::uint32_t ahead;     // bytes read ahead into the region above, or 0
};

// An entry examined before it is delivered.
struct Examined {
    int error;
    unsigned char attrib;
    std::uint64_t size;
};

// Bytes one read of a search may fill: four times what the walk in threads
// reads, since reading is what one search of a big directory waits on
// while the helpers below examine (200,000 files as the start directory:
// 0.099 s against 0.117 s on 15 CPUs). A small directory fills no more.
constexpr std::size_t search_read_size = 4 * read_size;
// Bytes a search's region takes: a read, and the examinations of the most
// entries it can hold (a name of one byte each).
constexpr std::size_t region_size = search_read_size + search_read_size / 24 * sizeof(Examined);

// A big read (half the buffer and more) in a process that may run on more
// than one CPU is examined by several threads before its entries are
// delivered, and the read after it is made at once, into a region above the
// search's own, and examined while they are: so a start directory of
// 200,000 files, which the walk reads with one search, is neither stat'ed
// one file after the other nor read only between the stats.
constexpr std::size_t most_examiners = 8;
constexpr std::size_t entries_per_claim = 32;
static_assert(region_size % alignof(Examined) == 0);
static_assert(sizeof(Linux_Search) <= sizeof(Dir_Entry::search));

Linux_Search* search_of(Dir_Entry* record)
{
    return std::launder(reinterpret_cast<Linux_Search*>(record->search));
}

// How many threads examine a big read: one where the process has one CPU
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

// The threads that help examine a big read, started at the first and kept
// for the run, waiting between reads (a thread started for each read costs
// more than its share of the read's stats). Each round, the reader and its
// helpers claim the read's entries a few at a time. Made at the first big
// read and never destroyed: the helpers still wait on it when the process
// ends.
struct Examining {
    std::mutex lock;
    std::condition_variable started, finished;
    std::size_t helpers = 0;
    std::uint64_t round = 0;
    std::size_t working = 0;  // helpers not yet done with this round
    int dir_fd = -1;
    std::vector<const dirent64*> entries;
    Examined* examined = nullptr;
    std::atomic<std::size_t> next{0};
};
Examining* examining = nullptr;

// Examines entries claimed from the round in hand.
void Examine_Claimed()
{
    Examining& job = *examining;
    std::size_t count = job.entries.size();
    for (std::size_t from; (from = job.next.fetch_add(entries_per_claim)) < count;)
        for (std::size_t i = from; i < std::min(from + entries_per_claim, count); ++i)
            job.examined[i].error = Examine_Entry(job.dir_fd, job.entries[i], job.examined[i].attrib,
                                                  job.examined[i].size);
}

void Help_Examine() noexcept
{
    for (std::uint64_t seen = 0;;) {
        {
            std::unique_lock hold(examining->lock);
            examining->started.wait(hold, [&] { return examining->round != seen; });
            seen = examining->round;
        }
        Examine_Claimed();
        std::lock_guard hold(examining->lock);
        if (--examining->working == 0)
            examining->finished.notify_one();
    }
}

// Whether there are helpers to examine big reads; they are started at the
// first, as many as the system gives of those wanted.
bool Have_Helpers()
{
    if (examining != nullptr || Examiners() < 2)
        return examining != nullptr && examining->helpers > 0;
    examining = new Examining;
    // A child of a fork has none of the helpers: it starts its own.
    pthread_atfork(nullptr, nullptr, [] { examining = nullptr; });
    std::new_handler run_handler = std::set_new_handler(nullptr);
    try {
        while (examining->helpers + 1 < Examiners()) {
            std::thread(Help_Examine).detach();
            ++examining->helpers;
        }
    } catch (const std::exception&) {
        // Fewer helpers, or none: the reader examines what they do not.
    }
    std::set_new_handler(run_handler);
    return examining->helpers > 0;
}

// Waits until the helpers are done with the round in hand, if any: before
// its read's room is used again or moved, and before its directory's
// descriptor is closed.
void Finish_Round()
{
    if (examining == nullptr)
        return;
    std::unique_lock hold(examining->lock);
    examining->finished.wait(hold, [] { return examining->working == 0; });
}

// Where the examinations of length bytes of entries read at offset at lie.
std::uint32_t Examined_At(std::uint32_t at, std::size_t length)
{
    std::size_t end = at + length;
    return static_cast<std::uint32_t>((end + alignof(Examined) - 1) / alignof(Examined) * alignof(Examined));
}

// Hands the helpers the length bytes of entries read from dir_fd at offset
// at of the buffer, to examine into the room after them.
void Start_Round(int dir_fd, std::uint32_t at, std::size_t length)
{
    Finish_Round();
    std::lock_guard hold(examining->lock);
    examining->entries.clear();
    for (std::uint32_t offset = at; offset < at + length;) {
        auto* entry = reinterpret_cast<const dirent64*>(entry_buffer + offset);
        examining->entries.push_back(entry);
        offset += entry->d_reclen;
    }
    examining->dir_fd = dir_fd;
    examining->examined = reinterpret_cast<Examined*>(entry_buffer + Examined_At(at, length));
    examining->next.store(0);
    examining->working = examining->helpers;
    ++examining->round;
    examining->started.notify_all();
}

// Grows the buffer, keeping the regions of the open searches. Exhaustion
// goes to the program's new handler: a search that silently read nothing
// would give a wrong total.
void Reserve_Buffer(std::size_t needed)
{
    if (needed <= buffer_capacity)
        return;
    Finish_Round();
    std::size_t capacity = buffer_capacity * 2 > needed ? buffer_capacity * 2 : needed;
    // Not cleared: a page the kernel never fills is never touched.
    char* grown = new char[capacity];
    if (buffer_top != 0)
        std::memcpy(grown, entry_buffer, buffer_top);
    delete[] entry_buffer;
    entry_buffer = grown;
    buffer_capacity = capacity;
}

// Makes the read after the search's last one into the region above its
// own, and has the helpers examine it. At the end of the directory, or on
// an error, which the search's next read meets again, there is none.
void Read_Ahead(Linux_Search* search, int dir_fd)
{
    Reserve_Buffer(search->start + 2 * region_size);
    buffer_top = search->start + 2 * region_size;
    std::uint32_t above = search->start + region_size;
    ssize_t length = getdents64(dir_fd, entry_buffer + above, search_read_size);
    if (length <= 0)
        return;
    search->ahead = static_cast<std::uint32_t>(length);
    Start_Round(dir_fd, above, search->ahead);
}

// Reads the next entries of the search into its region, or takes the read
// made ahead, once examined; false at the end (errno 0) or on a read error.
bool Read_Entries(Linux_Search* search, int dir_fd)
{
    std::size_t length = search->ahead;
    bool examined = length != 0;
    search->ahead = 0;
    if (examined) {
        Examine_Claimed();  // what the helpers have not yet claimed
        Finish_Round();
        std::memcpy(entry_buffer + search->start, entry_buffer + search->start + region_size, region_size);
    } else {
        ssize_t got = getdents64(dir_fd, entry_buffer + search->start, search_read_size);
        if (got <= 0) {
            if (got == 0)
                errno = 0;
            return false;
        }
        length = static_cast<std::size_t>(got);
    }
    search->next = search->start;
    search->end = search->start + static_cast<std::uint32_t>(length);
    search->index = 0;
    bool big = length > read_size / 2;  // worth the helpers
    if (!examined && big && Have_Helpers()) {
        Start_Round(dir_fd, search->start, length);
        Examine_Claimed();
        Finish_Round();
        examined = true;
    }
    search->examined = examined ? Examined_At(search->start, length) : 0;
    buffer_top = examined ? search->start + region_size : search->end;
    if (examined && length > search_read_size / 2)  // there may be more
        Read_Ahead(search, dir_fd);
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
    Finish_Round();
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
    Finish_Round();
}

int find_first(const char*, unsigned char mask, Dir_Entry* record)
{
    auto top = static_cast<std::uint32_t>(buffer_top);
    Linux_Search* search = new (record->search) Linux_Search{false, mask, 0, top, top, top, 0, 0, 0};
    if (!Know_Cwd())
        return 1;
    Reserve_Buffer(buffer_top + region_size);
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
    if (search->ahead != 0)
        Finish_Round();
    buffer_top = search->start;
}
