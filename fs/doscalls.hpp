// The OS/2 Control Program calls (module DOSCALLS) that the OS/2 binding
// uses, declared from their documented behaviour. In kelvo2 the stand-in
// platform (standin/) answers them. Every call returns NO_ERROR or an error code.
#pragma once

#include <cstdint>

using ULONG = std::uint32_t;
using APIRET = ULONG;
using HDIR = ULONG;

inline constexpr APIRET NO_ERROR = 0;
inline constexpr APIRET ERROR_FILE_NOT_FOUND = 2;
inline constexpr APIRET ERROR_PATH_NOT_FOUND = 3;
inline constexpr APIRET ERROR_ACCESS_DENIED = 5;
inline constexpr APIRET ERROR_INVALID_HANDLE = 6;
inline constexpr APIRET ERROR_INVALID_DRIVE = 15;
inline constexpr APIRET ERROR_NO_MORE_FILES = 18;
inline constexpr APIRET ERROR_INVALID_PARAMETER = 87;
inline constexpr APIRET ERROR_BUFFER_OVERFLOW = 111;
inline constexpr APIRET ERROR_INVALID_LEVEL = 124;
inline constexpr APIRET ERROR_EAS_DIDNT_FIT = 275;  // the entries came, their extended attributes did not

inline constexpr ULONG FIL_STANDARD = 1;       // DosFindFirst: FILEFINDBUF3 records
inline constexpr ULONG FIL_QUERYFULLNAME = 5;  // DosQueryPathInfo: the fully qualified name
inline constexpr HDIR HDIR_CREATE = 0xFFFFFFFF;  // DosFindFirst: open a new search handle

inline constexpr ULONG CCHMAXPATHCOMP = 256;  // a name, terminator included

// One entry of a search at level FIL_STANDARD.
struct FILEFINDBUF3 {
    ULONG oNextEntryOffset;  // 0 in the last record of the buffer
    std::uint16_t fdateCreation, ftimeCreation;
    std::uint16_t fdateLastAccess, ftimeLastAccess;
    std::uint16_t fdateLastWrite, ftimeLastWrite;
    ULONG cbFile;       // the file's length
    ULONG cbFileAlloc;  // the room it takes on the disk
    ULONG attrFile;     // the attribute bits, 32 of them
    unsigned char cchName;
    char achName[CCHMAXPATHCOMP];
};

// The current drive (1 for A) and a bit per drive present (bit 0 for A).
APIRET DosQueryCurrentDisk(ULONG* disk, ULONG* logical_drives);

// The current directory of a drive (0 for the current one, 1 for A), without
// drive and leading backslash. buffer_size holds the buffer's size; when it
// is too small, ERROR_BUFFER_OVERFLOW and the size needed.
APIRET DosQueryCurrentDir(ULONG disk, char* buffer, ULONG* buffer_size);

// Makes dir the current directory of its drive; the current drive stays.
APIRET DosSetCurrentDir(const char* dir);

// At FIL_QUERYFULLNAME: the fully qualified name of path, taken in the
// current directory; ERROR_BUFFER_OVERFLOW when it and its terminator do not
// fit in buffer_size bytes.
APIRET DosQueryPathInfo(const char* path, ULONG level, void* buffer, ULONG buffer_size);

// Opens a search of the current directory for pattern. attributes names the
// hidden, system and directory entries it may deliver; *handle is
// HDIR_CREATE and receives the new handle. *count entries are asked for and
// the number delivered is written back.
APIRET DosFindFirst(const char* pattern, HDIR* handle, ULONG attributes, void* buffer,
                    ULONG buffer_size, ULONG* count, ULONG level);

APIRET DosFindNext(HDIR handle, void* buffer, ULONG buffer_size, ULONG* count);

APIRET DosFindClose(HDIR handle);
