// The platform boundary: six file-system operations and the search record.
// Every operation returns 0 on success and non-zero on failure (find_first
// tells two failures apart), and prints nothing. Each platform implements
// this header in one file beside it (linux.cpp, posix.cpp, win32.cpp,
// dos.cpp, os2.cpp); the build picks the file and sets the two limits for
// it. What the two POSIX bindings share lies in posix_levels.hpp, what the
// Linux and Windows bindings share with the walk in threads in linux_dirs.hpp
// and win32_dirs.hpp.
//
// The other boundaries are those of the walk in threads, optional:
// walk_trees.hpp, reading the start directory and walking all its
// subdirectories at once, which the Linux and Windows builds do with threads
// and every other build declines; walk_shared.hpp, the same walk shared with
// the walks of other processes (mpi/); and dir_reader.hpp, what that walk
// asks of a platform, one reader per platform. Both walks decide by the
// rules of walk_rules.hpp.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes given to every request that returns a path, terminator included.
inline constexpr std::size_t path_capacity = KELVO_PATH_CAPACITY;
// Bytes of an entry name, terminator included.
inline constexpr std::size_t name_capacity = KELVO_NAME_CAPACITY;

// Attribute bits of a directory entry.
inline constexpr unsigned char attr_read_only = 0x01;
inline constexpr unsigned char attr_hidden = 0x02;
inline constexpr unsigned char attr_system = 0x04;
inline constexpr unsigned char attr_directory = 0x10;
inline constexpr unsigned char attr_archive = 0x20;

// One open directory search and the entry it delivered last. The binding
// keeps its own search state in `search`; callers never look at it.
struct Dir_Entry {
    unsigned char attrib;
    std::uint64_t size;  // the length the entry records, not its allocation
    int error;           // non-zero (the system's reason) for an entry that
                         // could not be examined: attrib and size are 0
    char name[name_capacity];
    alignas(8) unsigned char search[48];
};

// Writes the current directory, terminated, into buffer; on failure leaves
// buffer as it was.
int current_dir(char* buffer, std::size_t size);

// Makes path (an absolute path, or "..") the current directory. Fails,
// rather than follow it, when a symbolic link stands where path's directory
// was: the scan never leaves its tree through a link.
int change_dir(const char* path);

// Writes the absolute path of name in the current directory into buffer;
// fails, rather than truncate, when it and its terminator do not fit in size.
int full_path(char* buffer, const char* name, std::size_t size);

// Opens a search of the current directory and delivers its first entry. Only
// hidden, system and directory entries whose bits are all in mask are
// delivered; the pattern "*.*" matches every name. Answers 0 with the
// first entry, search_empty when there is none to deliver (a directory that
// can be entered but not read counts as empty), and search_refused when the
// system would not search the directory, whose entries are then unknown. A
// POSIX binding also leaves errno 0 for a directory that merely holds
// nothing, and the reason for one whose search could not be opened.
int find_first(const char* pattern, unsigned char mask, Dir_Entry* record);
inline constexpr int search_empty = 1;
inline constexpr int search_refused = 2;

// Whether a search with mask delivers an entry with attrib.
inline bool Mask_Delivers(unsigned char attrib, unsigned char mask)
{
    return (attrib & (attr_hidden | attr_system | attr_directory) & ~mask) == 0;
}

// Delivers the next entry of the record's search; non-zero at the end, or
// where the directory could not be read further. A POSIX or Windows binding
// leaves errno 0 at the end and the reason where a read failed.
int find_next(Dir_Entry* record);

// Releases the record's search; a search that never opened is left alone.
void find_close(Dir_Entry* record);
