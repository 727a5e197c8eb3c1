// What a person at a terminal is told while the walk runs and when it
// fails: how far it has come, each directory or entry it could not read,
// and where and why it stopped. Elsewhere nothing: files and pipes get only
// the table, the messages and the statuses.
#pragma once

#include <cstdint>
#include <string>

// Adds one walked directory's counts to the progress line's totals. Any
// thread; no lock, no system call.
void Count_Directory(std::uint64_t files, std::uint64_t bytes);
// The same for more files of a directory counted already: the walk in
// threads reads a big directory in batches.
void Count_More_Files(std::uint64_t files, std::uint64_t bytes);
// At a terminal, names a directory whose search could not be opened, and
// why (the first 20, then a count at the end). Any thread. path: absolute,
// as the walk forms it.
void Note_Unreadable(const char* path, int error);
// The same for an entry that could not be examined (a failed stat): it adds
// nothing. Any thread.
void Note_Unexamined(const char* path, int error);

// Starts the progress line, where standard error is a terminal.
void Start_Progress();

// Erases the progress line and says how many notes were left out. Before
// anything else is written; again later does nothing.
void End_Progress();

// At a terminal, after a failed scan's message, the line that says where
// and why: path and error as End_Cannot_Enter and End_Path_Error take them.
void Tell_Cannot_Enter(const char* path, int error);
void Tell_Path_Error(const char* path, int error);

// What the lines say of a path (absolute): relative to the start directory
// where it lies below it, with control characters as '?'; and what they
// make of a shown path that is cut, cut to about shown_path_limit bytes at
// a separator and ended with "...".
inline constexpr std::size_t shown_path_limit = 60;
std::string Shown_Path(const char* path);
std::string Cut_Path(const std::string& shown);
