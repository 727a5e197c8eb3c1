// The scanner: the run from start to end and the walk that totals a tree.
#pragma once

// The whole run; argc counts the program's name too. Returns the exit
// status when the report has been printed; every other end of the run
// ends the process from inside.
int Kelvo_Main(int argc);

// Totals the tree at path (absolute) into run.walk_total, leaving the
// current directory at path.
void Walk_Dir(const char* path);

// Whether an entry with this attribute byte is a directory to walk: the
// directory bit set and neither hidden nor system. Read-only and archive
// bits do not matter.
bool Is_Subdirectory(unsigned char attrib);

// Whether name is "." or "..".
bool Is_Dot_Name(const char* name);
