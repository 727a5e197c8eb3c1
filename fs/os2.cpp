// OS/2 binding of the file-system services: the DOSCALLS Control Program
// calls. A search record keeps the handle of its search; an entry's
// attribute byte is the low eight bits of the 32-bit attribute the system
// reports, and its size is the file's length, not its allocation.
#include "fs/fs.hpp"
#include "fs/doscalls.hpp"

#include <cstring>

namespace {

static_assert(sizeof(HDIR) <= sizeof(Dir_Entry::search));
static_assert(name_capacity >= CCHMAXPATHCOMP, "OS/2 names have up to 255 characters");

// The handle of a record whose search never opened, as a value-initialized
// record holds it: the system hands out no handle 0 (1 is its own).
constexpr HDIR no_search = 0;

HDIR Handle_Of(const Dir_Entry* record)
{
    HDIR handle;
    std::memcpy(&handle, record->search, sizeof handle);
    return handle;
}

void Keep_Handle(Dir_Entry* record, HDIR handle)
{
    std::memcpy(record->search, &handle, sizeof handle);
}

void Take_Entry(Dir_Entry* record, const FILEFINDBUF3& found)
{
    record->attrib = static_cast<unsigned char>(found.attrFile & 0xFF);
    record->size = found.cbFile;
    std::memcpy(record->name, found.achName, found.cchName);
    record->name[found.cchName] = '\0';
}

}  // namespace

char path_separator()
{
    return '\\';
}

int current_dir(char* buffer, std::size_t size)
{
    ULONG disk = 0, drives = 0;
    if (DosQueryCurrentDisk(&disk, &drives) != NO_ERROR || size < 4)
        return 1;
    char directory[path_capacity];
    ULONG room = static_cast<ULONG>((size < path_capacity ? size : path_capacity) - 3);
    if (DosQueryCurrentDir(0, directory, &room) != NO_ERROR)
        return 1;
    buffer[0] = static_cast<char>('A' + disk - 1);
    buffer[1] = ':';
    buffer[2] = '\\';
    std::strcpy(buffer + 3, directory);
    return 0;
}

int change_dir(const char* path)
{
    return DosSetCurrentDir(path) == NO_ERROR ? 0 : 1;
}

int full_path(char* buffer, const char* name, std::size_t size)
{
    return DosQueryPathInfo(name, FIL_QUERYFULLNAME, buffer, static_cast<ULONG>(size)) == NO_ERROR
               ? 0
               : 1;
}

int find_first(const char* pattern, unsigned char mask, Dir_Entry* record)
{
    HDIR handle = HDIR_CREATE;
    FILEFINDBUF3 found;
    ULONG count = 1;
    APIRET rc = DosFindFirst(pattern, &handle, mask, &found, sizeof found, &count, FIL_STANDARD);
    if (rc != NO_ERROR && rc != ERROR_EAS_DIDNT_FIT) {  // 275: the entry came, its EAs did not
        Keep_Handle(record, no_search);
        return rc == ERROR_NO_MORE_FILES || rc == ERROR_FILE_NOT_FOUND ? search_empty : search_refused;
    }
    Keep_Handle(record, handle);
    Take_Entry(record, found);
    return 0;
}

int find_next(Dir_Entry* record)
{
    FILEFINDBUF3 found;
    ULONG count = 1;
    if (DosFindNext(Handle_Of(record), &found, sizeof found, &count) != NO_ERROR)
        return 1;
    Take_Entry(record, found);
    return 0;
}

void find_close(Dir_Entry* record)
{
    if (Handle_Of(record) == no_search)
        return;
    DosFindClose(Handle_Of(record));
    Keep_Handle(record, no_search);
}
