// The scanner: the run from start to end and the walk that totals a tree.
#pragma once

#include "fs/fs.hpp"
#include "fs/walk_rules.hpp"
#include "scan/run_state.hpp"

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

// Delivers the next entry of the walk's search of the current directory
// into entry; false at its end. A read that failed part-way is noted as a
// directory that could not be read: what it delivered before still counts.
bool Search_Next(Dir_Entry& entry);

// Notes an entry of the current directory that could not be examined: it
// adds nothing.
void Note_Entry(const char* name, int error);

// Adds bytes to total; a sum past the largest byte total ends the run, since
// no table could be right.
void Add_Bytes(Byte_Total& total, Byte_Total bytes);
