// The scanner: the run from start to end and the walk that totals a tree.
#pragma once

#include "fs/fs.hpp"
#include "fs/walk_rules.hpp"
#include "scan/run_state.hpp"

#include <cstdint>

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

// One read of a directory by the walk's search, which Next_Subdirectory
// takes from: the entry it delivered last, and the files it counted so far
// with their bytes.
struct Dir_Read {
    Dir_Entry entry{};
    bool opened = false;            // the search is to be closed at its end
    bool in_hand = false;           // entry is delivered and not yet taken
    bool gave_subdirectory = false; // entry was handed out to be walked
    std::uint64_t files = 0;
    Byte_Total bytes = 0;
};

// Opens the walk's search of the current directory, at path, into read. A
// search the system refuses ends the run as a path that cannot be formed
// does: no total of the directory could be right. One that could not be
// opened is noted with its reason, and read has nothing to give.
void Open_Read(const char* path, Dir_Read& read);

// Takes read's entries, in search order, up to the next subdirectory to
// walk, left in read.entry, and answers true; at the end closes the search,
// counts the directory to the progress line and the summary, and answers
// false. On the way every counted entry, as place decides, adds its size to
// total, and every entry that could not be examined, or a read that failed
// part-way, is noted. The search stays open while the subdirectory is
// walked, and the next call goes on where it stood, in this directory again.
bool Next_Subdirectory(Dir_Read& read, Entry_Place place, Byte_Total& total);

// Adds bytes to total; a sum past the largest byte total ends the run, since
// no table could be right.
void Add_Bytes(Byte_Total& total, Byte_Total bytes);
