// The walk in threads' reader on Windows: directories entered, searched and
// examined as the Windows binding does (win32_dirs.hpp). An open directory
// is its handle, held as the binding holds the directories it stands in, its
// long form and its search; a batch holds the entries the search delivered,
// each examined as it is put there, in records of this file's own.
#include "fs/dir_reader.hpp"
#include "fs/fs.hpp"
#include "fs/win32_dirs.hpp"
#include "fs/wtf8.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <utility>

namespace {

struct Win32_Dir {
    HANDLE handle = nullptr;
    std::wstring path;  // long form, ending in a backslash
    HANDLE search = INVALID_HANDLE_VALUE;
    bool searched = false;   // the search opened, or tried
    bool have_next = false;  // next holds an entry not yet in a batch
    WIN32_FIND_DATAW next;
    int reason = 0;  // why the search stopped, once it did: 0 at its end
};

// A record of a batch: this head, then the entry's name in WTF-8,
// terminated, padded so that the next record starts on a multiple of 8.
struct Record_Head {
    std::uint64_t size;
    std::int32_t error;
    std::uint16_t length;  // of the whole record
    unsigned char attrib;
};
constexpr std::size_t record_alignment = alignof(Record_Head);
constexpr std::size_t longest_record = sizeof(Record_Head) + name_capacity + record_alignment;
static_assert(longest_record <= batch_size / 2 && longest_record <= UINT16_MAX);

Win32_Dir* Dir_Of(Dir_Handle dir)
{
    return reinterpret_cast<Win32_Dir*>(dir);
}

Record_Head Head_At(const char* batch, std::size_t at)
{
    Record_Head head;
    std::memcpy(&head, batch + at, sizeof head);
    return head;
}

// Opens the directory at path (long form) as rule says. Where a name in it
// could pass the path limit, its tree is left to the walk one directory at
// a time, which ends the run there or names what it cannot examine as it
// can. no_dir, with errno set, where it cannot be opened.
Dir_Handle Open_At(std::wstring path, Reparse_Rule rule)
{
    if (Name_Room(path.size()) < longest_name) {
        errno = ENAMETOOLONG;
        return no_dir;
    }
    auto dir = std::make_unique<Win32_Dir>();
    dir->path = std::move(path);
    dir->handle = Open_Directory(dir->path.c_str(), rule);
    if (dir->handle == nullptr)
        return no_dir;
    return reinterpret_cast<Dir_Handle>(dir.release());
}

// Opens the subdirectory name of parent, never through a reparse point.
Dir_Handle Open_Below(Dir_Handle parent, const char* name)
{
    const std::wstring& above = Dir_Of(parent)->path;
    std::size_t length = std::strlen(name);
    std::size_t units = From_Wtf8(name, length, static_cast<wchar_t*>(nullptr), Name_Room(above.size()));
    if (units == wtf8_fails || units == 0) {
        errno = ENAMETOOLONG;
        return no_dir;
    }
    std::wstring path(above.size() + units + 1, L'\\');  // the last stays: its backslash
    std::wmemcpy(path.data(), above.data(), above.size());
    From_Wtf8(name, length, path.data() + above.size(), units);
    return Open_At(std::move(path), reparse_refused);
}

// Takes the search's next entry, or why it stopped.
void Advance(Win32_Dir& dir)
{
    dir.have_next = FindNextFileW(dir.search, &dir.next);
    if (!dir.have_next)
        dir.reason = Search_End_Reason(GetLastError());
}

void Open_Search(Win32_Dir& dir)
{
    dir.searched = true;
    std::wstring pattern = dir.path + L'*';
    dir.search = Find_First(pattern.c_str(), dir.next);
    DWORD error = GetLastError();
    dir.have_next = dir.search != INVALID_HANDLE_VALUE;
    if (!dir.have_next)
        dir.reason = Search_End_Reason(error);
}

// Puts found, examined, into the room bytes at out as a record: the bytes it
// takes, 0 where it does not fit.
std::size_t Put_Record(const Win32_Dir& dir, const WIN32_FIND_DATAW& found, char* out, std::size_t room)
{
    if (room < sizeof(Record_Head) + 1)
        return 0;
    char* name = out + sizeof(Record_Head);
    std::size_t units = std::wcslen(found.cFileName);
    std::size_t bytes = To_Wtf8(found.cFileName, units, name, room - sizeof(Record_Head) - 1);
    if (bytes == wtf8_fails)
        return 0;
    std::size_t length = (sizeof(Record_Head) + bytes + 1 + record_alignment - 1) & ~(record_alignment - 1);
    if (length > room)
        return 0;
    name[bytes] = '\0';
    Record_Head head{0, 0, static_cast<std::uint16_t>(length), Attribute_Byte(found.dwFileAttributes)};
    head.error = Examine_Found(dir.path, found, head.attrib, head.size);
    std::memcpy(out, &head, sizeof head);
    return length;
}

double Seconds_Of(FILETIME time)
{
    return static_cast<double>(std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime) / 1e7;
}

// The machine's CPU seconds so far, busy and in all, over all its CPUs.
bool System_Seconds(double& busy, double& all)
{
    FILETIME idle, kernel, user;
    if (!GetSystemTimes(&idle, &kernel, &user))
        return false;
    all = Seconds_Of(kernel) + Seconds_Of(user);  // the kernel's time holds the idle time
    busy = all - Seconds_Of(idle);
    return true;
}

}  // namespace

// The process's current directory may be reached through a reparse point,
// as the binding's start is: it is opened as the process holds it.
bool Reader_Open_Start(Dir_Handle& dir, std::string& path)
{
    std::string start(path_capacity, '\0');
    if (current_dir(start.data(), start.size()) != 0)
        return false;
    start.resize(std::strlen(start.c_str()));
    std::wstring wide(start.size(), L'\0');
    std::size_t units = From_Wtf8(start.data(), start.size(), wide.data(), wide.size());
    if (units == wtf8_fails)
        return false;
    wide.resize(units);
    dir = Open_At(Long_Form(wide), reparse_followed);
    if (dir == no_dir)
        return false;
    path = std::move(start);
    return true;
}

// Windows tells whether a directory may be searched only by its search,
// which the first read opens.
Dir_Handle Reader_Open(Dir_Handle parent, const char* name, Dir_Access& access)
{
    access = access_read;
    return Open_Below(parent, name);
}

// A directory is held open, and searched only when read.
Dir_Handle Reader_Pass(Dir_Handle parent, const char* name)
{
    return Open_Below(parent, name);
}

long Reader_Read(Dir_Handle handle, char* buffer, std::size_t size)
{
    Win32_Dir& dir = *Dir_Of(handle);
    if (!dir.searched)
        Open_Search(dir);
    std::size_t used = 0;
    while (dir.have_next) {
        std::size_t length = Put_Record(dir, dir.next, buffer + used, size - used);
        if (length == 0)
            break;
        used += length;
        Advance(dir);
    }
    // The entries read before a failure are given first, the failure after.
    if (used == 0 && dir.reason != 0) {
        errno = std::exchange(dir.reason, 0);
        return -1;
    }
    return static_cast<long>(used);
}

Raw_Entry Reader_Entry(const char* batch, std::size_t at)
{
    return {batch + at + sizeof(Record_Head), at + Head_At(batch, at).length, 0};
}

int Reader_Examine(Dir_Handle, const char* batch, std::size_t at, unsigned char& attrib,
                   std::uint64_t& size, std::size_t& name_length)
{
    Record_Head head = Head_At(batch, at);
    attrib = head.attrib;
    size = head.size;
    name_length = std::strlen(batch + at + sizeof(Record_Head));
    return head.error;
}

void Reader_Close(Dir_Handle handle)
{
    if (handle == no_dir)
        return;
    Win32_Dir* dir = Dir_Of(handle);
    if (dir->search != INVALID_HANDLE_VALUE)
        FindClose(dir->search);
    CloseHandle(dir->handle);
    delete dir;
}

std::size_t Reader_Cpus()
{
    DWORD_PTR process, system;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0)
        return 1;
    return static_cast<std::size_t>(std::popcount(static_cast<std::uint64_t>(process)));
}

// Windows limits neither handles nor, for a 64-bit process, address space
// as far as the walk goes.
std::size_t Reader_Threads_Allowed(std::size_t wanted)
{
    return wanted;
}

// Nothing to size: a thread's stack is reserved as the program's header
// says and committed only as it is used, and every thread shares the one
// heap.
void Reader_Size_Threads() {}

// The heap's pages are kept: the Windows build is not measured for memory.
void Reader_Forget(char*, std::size_t) {}

// Windows tells a thread's time on a CPU but not its time waiting for one.
// A runnable thread waits only while no CPU is free, so of the time the
// thread was off a CPU since it last asked, the share in which the machine's
// CPUs were busy counts as waiting to run: on a busy machine the walk is
// taken for running, on an idle one a thread off its CPU for blocked.
double Reader_Active_Seconds()
{
    struct Account {
        double wall = 0, running = 0, busy = 0, all = 0;
        double active = 0;
        bool started = false;
    };
    thread_local Account account;
    FILETIME created, exited, kernel, user;
    double busy, all;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user) || !System_Seconds(busy, all))
        return -1;
    double running = Seconds_Of(kernel) + Seconds_Of(user);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (account.started) {
        double ran = std::max(running - account.running, 0.0);
        double off = std::max(wall - account.wall - ran, 0.0);
        // Where the machine's account has not moved on, nothing says it idled.
        double busy_share = all > account.all ? (busy - account.busy) / (all - account.all) : 1.0;
        account.active += ran + off * std::clamp(busy_share, 0.0, 1.0);
    }
    account = {wall, running, busy, all, account.active, true};
    return account.active;
}
