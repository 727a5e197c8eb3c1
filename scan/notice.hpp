// What the scanner tells beside the table, all of it on standard error: at
// a terminal how far the walk has come and, after the table, what it
// counted in how long; wherever standard error goes, each directory or
// entry the walk could not read, and where and why a failed scan stopped.
// The terminal boundary (term/term.hpp) writes it; the texts are made here.
#pragma once

#include <cstdint>
#include <string>

// The counts of the progress line and the summary. Each may be called from
// any thread, and takes no lock and makes no system call.
//
// A directory that the walk one directory at a time totalled, with its
// files and their bytes: to both.
void Count_Directory(std::uint64_t files, std::uint64_t bytes);
// A tree that the walk in threads finished, once: to the summary, since
// its progress was counted as it went.
void Count_Walked(std::uint64_t directories, std::uint64_t files, std::uint64_t bytes);
// What the walk in threads has walked so far: to the progress line alone.
void Count_Progress(std::uint64_t directories, std::uint64_t files, std::uint64_t bytes);

// Names a directory whose search could not be opened, and why (the first
// 20, then a count at the end). path: absolute, as the walk forms it.
void Note_Unreadable(const char* path, int error);
// The same for an entry that could not be examined (a failed stat): it adds
// nothing.
void Note_Unexamined(const char* path, int error);

// Counts notes that are not said, as those past the first 20 are.
void Count_Unsaid_Notes(std::uint64_t count);

// Takes the run's start and starts the progress line, where standard error
// is a terminal.
void Start_Progress();

// Erases the progress line and says how many notes were left out. Before
// anything else is written; again later does nothing.
void End_Progress();

// After a failed scan's message, the line that says where and why: path
// and error as End_Cannot_Enter and End_Path_Error take them.
void Tell_Cannot_Enter(const char* path, int error);
void Tell_Path_Error(const char* path, int error);

// At a terminal, after the table, the line that says how many directories
// and files were counted, their bytes in binary units, and the run's time.
void Tell_Summary();

// What the lines say of a path (absolute): relative to the start directory
// where it lies below it, with control characters as '?'; and what they
// make of a shown path that is cut, cut to about shown_path_limit bytes at
// a separator and ended with "...".
inline constexpr std::size_t shown_path_limit = 60;
std::string Shown_Path(const char* path);
std::string Cut_Path(const std::string& shown);
