// The list of the start directory's immediate subdirectories, in the order
// the search delivered them: each a row of its total and its name, packed
// one after another in blocks that are only ever added to, so that a row
// costs its name's bytes and a total, and nothing moves once written. The
// walk one directory at a time appends to it; the walk in threads fills it
// a batch of the start directory at a time (walk_trees.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

struct Dir_Block {
    Dir_Block* next = nullptr;
    std::size_t used = 0;      // bytes of rows
    std::size_t capacity = 0;  // bytes of room, after this header
    std::size_t rows = 0;
};

// Owns its blocks; moving it moves them.
struct Dir_List {
    Dir_Block* first = nullptr;
    Dir_Block* last = nullptr;
    std::size_t rows = 0;

    Dir_List() = default;
    Dir_List(Dir_List&& other) noexcept;
    Dir_List& operator=(Dir_List&& other) noexcept;
    ~Dir_List();
};

// A row: its total's eight bytes, then its name and a zero byte. Rows stand
// at any byte, so the total is copied in and out.
using Dir_Row = char*;

// Appends a row of name's length bytes with a total of 0; returns it.
Dir_Row Append_Dir_Row(Dir_List& list, const char* name, std::size_t length);

// Puts more's rows after list's, leaving more empty.
void Append_Dir_List(Dir_List& list, Dir_List& more);

const char* Dir_Row_Name(const char* row);
std::uint64_t Dir_Row_Total(const char* row);
void Set_Dir_Row_Total(Dir_Row row, std::uint64_t total);

// A place in a list, from its first row on.
struct Dir_Cursor {
    Dir_Block* block = nullptr;
    std::size_t at = 0;
};

Dir_Cursor First_Dir_Row(const Dir_List& list);

// The row at cursor, moving it past; nullptr at the list's end.
Dir_Row Next_Dir_Row(Dir_Cursor& cursor);
