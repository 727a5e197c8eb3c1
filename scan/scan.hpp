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

// Opens the walk's search of the current directory, at path, into entry;
// false when it has no entry to deliver. A search the system refuses ends
// the run as a path that cannot be formed does: no total of the directory
// could be right. One that could not be opened is noted with its reason.
bool Open_Search(const char* path, Dir_Entry& entry);

// Moves entry on to the next entry of its search: false at its end, with
// errno 0, and where the search failed, with errno the reason.
bool Next_Entry(Dir_Entry& entry);

// Closes entry's search of the directory at path once Next_Entry answered
// false, noting the directory as one that could not be read where the
// search failed part-way: what it gave counts.
void Close_Search(const char* path, Dir_Entry& entry);

// Notes an entry of the current directory that could not be examined: it
// adds nothing.
void Note_Entry(const char* name, int error);

// Whether an entry with this attribute byte is a directory to walk: the
// directory bit set and neither hidden nor system. Read-only and archive
// bits do not matter.
bool Is_Subdirectory(unsigned char attrib);

// Whether name is "." or "..".
inline bool Is_Dot_Name(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Adds bytes to total; false when the sum passed the largest byte total.
inline bool Add_Within_Limit(Byte_Total& total, Byte_Total bytes)
{
    return !__builtin_add_overflow(total, bytes, &total);
}

// Adds bytes to total; a sum past the largest byte total ends the run, since
// no table could be right.
void Add_Bytes(Byte_Total& total, Byte_Total bytes);
