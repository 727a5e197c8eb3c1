// The scanner: the run from start to end and the walk that totals a tree.
#pragma once

#include "fs/fs.hpp"
#include "scan/run_state.hpp"

// What the walk's searches deliver: directories, system and hidden entries,
// besides the plain files every search delivers.
inline constexpr unsigned char walk_mask = attr_directory | attr_system | attr_hidden;

// The whole run; argc counts the program's name too. Returns the exit
// status when the report has been printed; every other end of the run
// ends the process from inside.
int Kelvo_Main(int argc);

// Totals the tree at path (absolute) into run.walk_total, leaving the
// current directory at path.
void Walk_Dir(const char* path);

// Ends the run with status 2 for name in the current directory, whose full
// path is too long to form, naming that path at a terminal.
[[noreturn]] void End_Name_Too_Long(const char* name);

// find_first of the current directory, at path, with the walk's mask; a
// search that could not be opened is noted with its reason.
bool Find_First_Entry(const char* path, Dir_Entry& entry);

// Whether an entry with this attribute byte is a directory to walk: the
// directory bit set and neither hidden nor system. Read-only and archive
// bits do not matter.
bool Is_Subdirectory(unsigned char attrib);

// Whether name is "." or "..".
bool Is_Dot_Name(const char* name);

// Adds bytes to total; a sum past the largest byte total ends the run, since
// no table could be right.
void Add_Bytes(Byte_Total& total, Byte_Total bytes);
