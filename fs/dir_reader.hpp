// What the walk in threads (walk_pool.cpp) asks of a platform: directories
// opened below one another, read in batches of raw entries, each entry
// examined apart, and the few facts about the machine that size the pool.
// One file beside this implements it per platform (linux_reader.cpp,
// win32_reader.cpp); the pool itself makes no system call. Every function
// may be called from any thread, on different directories at once. On one
// directory, as the pool uses it (walk_pool.hpp): one thread at a time reads
// it; while it does, any threads may open below it and examine the entries
// of batches read from it before, at once; it is closed once no other call
// on it runs or will.
#pragma once

#include "fs/dir_access.hpp"
#include "fs/fs.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

// An open directory: a descriptor on Linux, a pointer to the reader's own
// state on Windows.
using Dir_Handle = std::intptr_t;
inline constexpr Dir_Handle no_dir = -1;

// Bytes of the buffer each thread reads batches into.
inline constexpr std::size_t batch_size = 32 * 1024;

// Gives the system back the memory of the size bytes of a batch buffer
// whose entries the walk is done with, where it can: a thread's buffer is
// filled by the big directories alone, in turn by many threads.
void Reader_Forget(char* buffer, std::size_t size);

// Opens the current directory, the start, for the walk, and gives its path
// as the scanner knows it; false when either cannot be known.
bool Reader_Open_Start(Dir_Handle& dir, std::string& path);

// Opens the subdirectory name of parent as change_dir would enter it: never
// through a link in its place, and only when it may be searched; access
// tells what may be done in it. no_dir with errno set where it cannot be
// entered.
Dir_Handle Reader_Open(Dir_Handle parent, const char* name, Dir_Access& access);

// Opens the subdirectory name of parent only to reach what lies below it:
// never through a link in its place, and reading nothing. no_dir with errno
// set where it cannot be opened so.
Dir_Handle Reader_Pass(Dir_Handle parent, const char* name);

// Reads the directory's next raw entries into buffer: the bytes they take,
// 0 at the end, -1 with errno set where the read failed. A size of half a
// batch or more holds at least one entry.
long Reader_Read(Dir_Handle dir, char* buffer, std::size_t size);

// The raw entry at offset at of a batch: its name, the offset of the
// entry after it, and its inode number where the reader has one (0 where
// not).
struct Raw_Entry {
    const char* name;
    std::size_t next;
    std::uint64_t inode;
};
Raw_Entry Reader_Entry(const char* batch, std::size_t at);

// Examines the raw entry at offset at of a batch read from dir into attrib
// and size, as a search delivers it; 0, or why it cannot be examined.
// name_length becomes the length of its name as a search would deliver it.
int Reader_Examine(Dir_Handle dir, const char* batch, std::size_t at, unsigned char& attrib,
                   std::uint64_t& size, std::size_t& name_length);

void Reader_Close(Dir_Handle dir);

// The CPUs the process may run on.
std::size_t Reader_Cpus();

// Of wanted threads, those the system's limits leave room for (descriptors,
// address space), with the walk one directory at a time still able to take
// over.
std::size_t Reader_Threads_Allowed(std::size_t wanted);

// Sizes the threads started from now on, and the heap they share, for a
// walk that keeps no recursion.
void Reader_Size_Threads();

// Seconds the calling thread has run or waited to run since a moment of
// its own (the pool compares two answers): the rest of its time it was
// blocked. Negative where the system cannot tell.
double Reader_Active_Seconds();
