// The in-memory volume under the stand-in platform: drives, each a tree of
// directories whose entries keep the order they were made in, a current
// directory per drive and a current drive. Every entry has its long name,
// which the OS/2 side sees, and an 8.3 alias in capitals, which the DOS side
// sees. Names are matched without regard to case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The names a path is read in and an entry is shown by.
enum Name_Space { short_names, long_names };

inline constexpr int no_dir = -1;
inline constexpr int drive_count = 26;

struct Volume_Entry {
    std::string long_name;
    std::string short_name;
    std::uint32_t attrib = 0;      // all 32 bits; DOS sees the low eight
    std::uint32_t size = 0;        // the length the entry records
    std::uint32_t allocation = 0;  // the room it takes on the disk
    int dir = no_dir;              // the directory it names, if it names one
};

struct Volume_Dir {
    int parent = no_dir;  // no_dir for the root of a drive
    int drive = 0;        // 0 for A
    std::size_t entry_in_parent = 0;
    bool enterable = true;
    std::uint32_t find_first_error = 0;  // what a search of it fails with; 0: none
    std::vector<Volume_Entry> entries;  // "." and ".." first, except in a root
};

struct Volume {
    std::vector<Volume_Dir> dirs;
    int root[drive_count];
    int current[drive_count];
    int current_drive = 2;
    bool find_first_answers_275 = false;  // DosFindFirst's answer on success
    std::uint64_t memory_limit = UINT64_MAX;  // bytes the program may hold
};

inline Volume volume = [] {
    Volume empty;
    for (int drive = 0; drive < drive_count; ++drive)
        empty.root[drive] = empty.current[drive] = no_dir;
    return empty;
}();

// Building. path is absolute, in long names; missing parents are made as
// plain directories. Each returns nullptr, or what is wrong.
const char* Add_Entry(const std::string& path, std::uint32_t attrib, std::uint32_t size,
                      std::uint32_t allocation);
const char* Lock_Dir(const std::string& path);
const char* Refuse_Searches(const std::string& path, std::uint32_t error);
const char* Make_Current(const std::string& path);

// The directory that path names, taken in the current directory of its
// drive, or no_dir; drive receives the drive's number.
int Find_Dir(const char* path, Name_Space names, int* drive);

const std::string& Name_In(const Volume_Entry& entry, Name_Space names);

// The path of dir below its root, without drive and leading backslash:
// "WORK\SRC", or "" for a root.
std::string Dir_Path(int dir, Name_Space names);

// Whether a search with this attribute mask delivers entry: each of its
// hidden, system, volume-label and directory bits must be in the mask. So,
// as on DOS, a search without the label bit never delivers a label, nor
// any entry whose attribute byte has that bit.
bool Search_Delivers(const Volume_Entry& entry, std::uint32_t mask);
