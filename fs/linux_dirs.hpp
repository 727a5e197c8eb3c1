// Linux directory primitives that the Linux binding and the walk in threads
// share, so that both enter and examine alike. None of them gives back
// descriptors: that is the sequential walk's business.
#pragma once

#include "fs/posix_levels.hpp"

#include <cstddef>
#include <cstdint>
#include <dirent.h>

// Bytes one getdents64 call may fill: a directory of a few hundred entries
// is read in one call.
inline constexpr std::size_t read_size = 32 * 1024;

// The CPUs this process may run on.
std::size_t Cpu_Count();

// Opens the directory name in dir_fd to enter it: never through a link in
// its place, and only when it may be searched, as a change of directory
// asks. One that may be searched but not read is opened for searching only
// (access_search). A child that is the root of a kernel interface file
// system is opened as it stands (access_none): the check costs nothing but
// where the walk crosses into another file system. -1 with errno set on
// failure.
int Enter_Directory(int dir_fd, const char* name, Dir_Access& access);

// The attribute byte and size of an entry of the directory dir_fd reads,
// stat'ing it only when the directory does not tell its type or it is not a
// directory. 0, or the reason it could not be examined: ENOENT when it
// vanished since it was listed.
int Examine_Entry(int dir_fd, const dirent64* entry, unsigned char& attrib, std::uint64_t& size);
