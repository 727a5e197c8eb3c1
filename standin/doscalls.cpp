// The DOSCALLS services of the stand-in platform, over the in-memory volume
// in its long names. Each open search has a handle of its own.
#include "fs/doscalls.hpp"
#include "standin/volume.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <map>
#include <string_view>

namespace {

struct Os2_Search {
    int dir;
    ULONG attributes;
    std::string pattern;
    // Moves past an entry only once it is delivered or does not match, so a failed delivery leaves
    // it in place.
    std::size_t next;  // the next entry to look at
};

// An entry stays here until DosFindClose erases it: a search that has run out of files still holds
// its handle.
std::map<HDIR, Os2_Search> searches;

char Upper(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// '*' for any run of characters, '?' for any one, case aside; "*.*" matches
// every name, also one without a point.
bool Wild_Matches(std::string_view pattern, std::string_view name)
{
    // Tested again at each step of the recursion, so it also works as a tail: "A*.*" matches "AB",
    // the 'A' being used up first.
    if (pattern == "*.*")
        pattern = "*";
    if (pattern.empty())
        return name.empty();
    // The star first stands for nothing, then takes one character of the name at a time and tries
    // again. With "*C" on "ABC" it takes 'A' and 'B' before the rest matches. An empty name ends
    // the attempts.
    if (pattern[0] == '*')
        return Wild_Matches(pattern.substr(1), name) ||
               (!name.empty() && Wild_Matches(pattern, name.substr(1)));
    return !name.empty() && (pattern[0] == '?' || Upper(pattern[0]) == Upper(name[0])) &&
           Wild_Matches(pattern.substr(1), name.substr(1));
}

APIRET Put_Entry(const Volume_Entry& entry, void* buffer, ULONG buffer_size)
{
    // The caller's structure has a variable length: the fixed part, the name and its terminating
    // zero must all fit. Nothing is written when they do not.
    if (buffer_size < offsetof(FILEFINDBUF3, achName) + entry.long_name.size() + 1)
        return ERROR_BUFFER_OVERFLOW;
    auto* found = static_cast<FILEFINDBUF3*>(buffer);
    std::memset(found, 0, offsetof(FILEFINDBUF3, achName));
    found->cbFile = entry.size;
    found->cbFileAlloc = entry.allocation;
    found->attrFile = entry.attrib;
    found->cchName = static_cast<unsigned char>(entry.long_name.size());
    std::memcpy(found->achName, entry.long_name.c_str(), entry.long_name.size() + 1);
    return NO_ERROR;
}

APIRET Deliver(Os2_Search& search, void* buffer, ULONG buffer_size, ULONG* count)
{
    if (*count < 1)
        return ERROR_INVALID_PARAMETER;
    const std::vector<Volume_Entry>& entries = volume.dirs[search.dir].entries;
    for (; search.next < entries.size(); ++search.next) {
        const Volume_Entry& entry = entries[search.next];
        if (!Search_Delivers(entry, search.attributes) || !Wild_Matches(search.pattern, entry.long_name))
            continue;
        // Returning before the increment keeps the search on this entry, so DosFindNext with a
        // larger buffer gets the same one.
        if (APIRET rc = Put_Entry(entry, buffer, buffer_size))
            return rc;
        // Needed because the return skips the loop's own increment; without it the next call would
        // deliver this entry again.
        ++search.next;
        *count = 1;
        return NO_ERROR;
    }
    *count = 0;
    return ERROR_NO_MORE_FILES;
}

// The lowest handle not in use; 1 is the system's own.
HDIR New_Handle()
{
    HDIR handle = 2;
    while (searches.count(handle) != 0)
        ++handle;
    return handle;
}

bool Valid_Drive(int drive)
{
    return drive >= 0 && drive < drive_count && volume.root[drive] != no_dir;
}

// The fully qualified form of path in long names, taken in the current
// directory of its drive; "" when the drive does not exist or the path
// climbs above the root. The names need not exist.
std::string Full_Name(const char* path)
{
    int drive = volume.current_drive;
    if (path[0] != '\0' && path[1] == ':') {
        // A character that is not a letter gives a number outside 0 to 25, such as '1' - 'A' =
        // -16, which Valid_Drive refuses.
        drive = Upper(path[0]) - 'A';
        path += 2;
    }
    if (!Valid_Drive(drive))
        return "";
    std::string full = {static_cast<char>('A' + drive), ':', '\\'};
    if (*path == '\\')
        ++path;
    else
        full += Dir_Path(volume.current[drive], long_names);
    for (std::string_view rest = path; !rest.empty();) {
        std::size_t end = rest.find('\\');
        std::string_view name = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // Doubled and trailing backslashes give empty names, which are dropped like ".".
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            // Three characters are the bare root, as in "C:\", so there is no name left to take
            // away.
            if (full.size() == 3)
                return "";
            // Cuts the last name with its backslash but keeps the root's: "C:\A\B" is cut at 4 to
            // "C:\A", while "C:\A" has its last backslash at 2 and is cut at 3 to "C:\".
            full.erase(std::max<std::size_t>(full.rfind('\\'), 3));
            continue;
        }
        if (full.size() > 3)
            full += '\\';
        full += name;
    }
    return full;
}

}  // namespace

APIRET DosQueryCurrentDisk(ULONG* disk, ULONG* logical_drives)
{
    *disk = static_cast<ULONG>(volume.current_drive + 1);
    *logical_drives = 0;
    // Bit 0 stands for A, so a volume with drives A and C gives 1 + 4 = 5.
    for (int drive = 0; drive < drive_count; ++drive)
        if (Valid_Drive(drive))
            *logical_drives |= ULONG{1} << drive;
    return NO_ERROR;
}

APIRET DosQueryCurrentDir(ULONG disk, char* buffer, ULONG* buffer_size)
{
    // Disk numbers count from 1 with 0 for the current drive, while the volume counts from 0: disk
    // 3 is drive 2, C.
    int drive = disk == 0 ? volume.current_drive : static_cast<int>(disk) - 1;
    if (!Valid_Drive(drive))
        return ERROR_INVALID_DRIVE;
    std::string path = Dir_Path(volume.current[drive], long_names);
    // The size needed goes back to the caller, terminating zero included: "WORK\SRC" needs 9.
    if (path.size() + 1 > *buffer_size) {
        *buffer_size = static_cast<ULONG>(path.size() + 1);
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return NO_ERROR;
}

APIRET DosSetCurrentDir(const char* dir)
{
    int drive = 0;
    int found = Find_Dir(dir, long_names, &drive);
    if (found == no_dir)
        return ERROR_PATH_NOT_FOUND;
    if (!volume.dirs[found].enterable)
        return ERROR_ACCESS_DENIED;
    // Changes the directory of the drive in the path only; the current drive stays as it was.
    volume.current[drive] = found;
    return NO_ERROR;
}

APIRET DosQueryPathInfo(const char* path, ULONG level, void* buffer, ULONG buffer_size)
{
    if (level != FIL_QUERYFULLNAME)
        return ERROR_INVALID_LEVEL;
    std::string full = Full_Name(path);
    if (full.empty())
        return ERROR_PATH_NOT_FOUND;
    if (full.size() + 1 > buffer_size)
        return ERROR_BUFFER_OVERFLOW;
    std::memcpy(buffer, full.c_str(), full.size() + 1);
    return NO_ERROR;
}

APIRET DosFindFirst(const char* pattern, HDIR* handle, ULONG attributes, void* buffer,
                    ULONG buffer_size, ULONG* count, ULONG level)
{
    if (level != FIL_STANDARD)
        return ERROR_INVALID_LEVEL;
    if (*handle != HDIR_CREATE)
        return ERROR_INVALID_HANDLE;
    if (std::strpbrk(pattern, ":\\") != nullptr)
        return ERROR_PATH_NOT_FOUND;  // patterns in the current directory only
    // The directory is fixed here by its index, so a later DosSetCurrentDir does not redirect the
    // open search.
    Os2_Search search{volume.current[volume.current_drive], attributes, pattern, 0};
    if (APIRET error = volume.dirs[search.dir].find_first_error)
        return error;
    // The handle is made only after a first entry is delivered, so a failure leaves *handle
    // unchanged and nothing to close.
    if (APIRET rc = Deliver(search, buffer, buffer_size, count))
        return rc;
    *handle = New_Handle();
    searches[*handle] = search;
    // With 275 the entry is already in the buffer and the search is open, so the caller still has
    // a handle to close.
    return volume.find_first_answers_275 ? ERROR_EAS_DIDNT_FIT : NO_ERROR;
}

APIRET DosFindNext(HDIR handle, void* buffer, ULONG buffer_size, ULONG* count)
{
    auto search = searches.find(handle);
    if (search == searches.end())
        return ERROR_INVALID_HANDLE;
    return Deliver(search->second, buffer, buffer_size, count);
}

APIRET DosFindClose(HDIR handle)
{
    return searches.erase(handle) == 1 ? NO_ERROR : ERROR_INVALID_HANDLE;
}
