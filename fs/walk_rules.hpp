// The walk's rules: what becomes of each entry a search delivers, and how
// bytes add up. Both walks decide by these alone, the one directory at a
// time in scan/ and the one in threads; no platform enters here.
#pragma once

#include "fs/fs.hpp"

#include <cstddef>
#include <cstdint>

// What the walk's searches deliver: directories, system and hidden entries,
// besides the plain files every search delivers.
inline constexpr unsigned char walk_mask = attr_directory | attr_system | attr_hidden;

// Whether name is "." or "..".
inline bool Is_Dot_Name(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Whether an entry with this attribute byte is a directory to walk: the
// directory bit set and neither hidden nor system. Read-only and archive
// bits do not matter.
inline bool Is_Subdirectory(unsigned char attrib)
{
    return (attrib & attr_directory) != 0 && (attrib & (attr_hidden | attr_system)) == 0;
}

enum Entry_Action {
    entry_skip,   // "." and "..", and what the start directory does not count
    entry_note,   // could not be examined: adds nothing, and is said
    entry_walk,   // a subdirectory: its tree is walked
    entry_count,  // adds its size
};

// Where an entry lies: in the start directory, whose own files make the
// first row, or in a tree being walked.
enum Entry_Place { in_start, in_tree };

// What the walk does with an entry delivered with attrib and error (0, or
// why it could not be examined). A directory that is not walked (hidden or
// system) counts as an entry of its recorded size inside a tree, and as
// nothing in the start directory.
inline Entry_Action Classify(const char* name, unsigned char attrib, int error, Entry_Place place)
{
    if (Is_Dot_Name(name) || !Mask_Delivers(attrib, walk_mask))
        return entry_skip;
    if (error != 0)
        return entry_note;
    if (Is_Subdirectory(attrib))
        return entry_walk;
    if (place == in_start && (attrib & attr_directory) != 0)
        return entry_skip;
    return entry_count;
}

inline Entry_Action Classify(const Dir_Entry& entry, Entry_Place place)
{
    return Classify(entry.name, entry.attrib, entry.error, place);
}

// Whether the path of a name of name_length bytes below a directory whose
// path has dir_length bytes, and its terminator, fit in size bytes. A root
// path ("/") ends in its separator already: pass 0 for it.
inline bool Path_Fits(std::size_t dir_length, std::size_t name_length, std::size_t size = path_capacity)
{
    return dir_length + 1 + name_length + 1 <= size;
}

// Adds bytes to total; false when the sum passed the largest byte total,
// which no table can show.
inline bool Add_Within_Limit(std::uint64_t& total, std::uint64_t bytes)
{
    return !__builtin_add_overflow(total, bytes, &total);
}
