/*
 * Keeps rows packed end to end in a singly linked chain of heap blocks, which the list owns and
 * frees. Appending writes after the last block's used bytes and chains a new block when the row
 * does not fit, so pointers to earlier rows stay valid. Joining two lists relinks their chains
 * without copying a row. Reading follows the chain with a cursor that finds each next row from the
 * length of the current name.
 */
#include "fs/dir_list.hpp"

#include <cstring>
#include <new>
#include <utility>

namespace {

// What a block takes, header and rows: small enough that KELVO.EXE loses
// little of its heap to the last block's room, large enough that the
// headers cost little; a longer row gets a block of its own size.
constexpr std::size_t block_bytes = 2048;

constexpr std::size_t total_bytes = sizeof(std::uint64_t);

char* Rows_Of(Dir_Block* block)
{
    return reinterpret_cast<char*>(block) + sizeof(Dir_Block);
}

Dir_Block* New_Block(std::size_t least)
{
    std::size_t capacity = block_bytes - sizeof(Dir_Block);
    if (capacity < least)
        capacity = least;
    char* memory = new char[sizeof(Dir_Block) + capacity];
    return new (memory) Dir_Block{nullptr, 0, capacity, 0};
}

void Free_Blocks(Dir_Block* block)
{
    while (block != nullptr) {
        Dir_Block* next = block->next;
        // The block was allocated as a char array and its header needs no destructor, so it is
        // released as one.
        delete[] reinterpret_cast<char*>(block);
        block = next;
    }
}

}  // namespace

Dir_List::Dir_List(Dir_List&& other) noexcept
    : first(std::exchange(other.first, nullptr)), last(std::exchange(other.last, nullptr)),
      rows(std::exchange(other.rows, 0))
{
}

Dir_List& Dir_List::operator=(Dir_List&& other) noexcept
{
    // Without this test, a move onto itself would free the blocks and then keep pointing at them.
    if (this != &other) {
        Free_Blocks(first);
        first = std::exchange(other.first, nullptr);
        last = std::exchange(other.last, nullptr);
        rows = std::exchange(other.rows, 0);
    }
    return *this;
}

Dir_List::~Dir_List()
{
    Free_Blocks(first);
}

Dir_Row Append_Dir_Row(Dir_List& list, const char* name, std::size_t length)
{
    std::size_t size = total_bytes + length + 1;
    // A 3-byte name needs 8 + 3 + 1 = 12 bytes. The subtraction cannot wrap, since used never
    // exceeds capacity.
    if (list.last == nullptr || list.last->capacity - list.last->used < size) {
        Dir_Block* block = New_Block(size);
        if (list.last == nullptr)
            list.first = block;
        else
            list.last->next = block;
        list.last = block;
    }
    Dir_Block* block = list.last;
    Dir_Row row = Rows_Of(block) + block->used;
    std::memset(row, 0, total_bytes);
    std::memcpy(row + total_bytes, name, length);
    row[total_bytes + length] = '\0';
    block->used += size;
    ++block->rows;
    ++list.rows;
    return row;
}

// The two must be different lists: joined to itself, a list would link its chain into a ring and
// then lose it.
void Append_Dir_List(Dir_List& list, Dir_List& more)
{
    if (more.first == nullptr)
        return;
    if (list.last == nullptr)
        list.first = more.first;
    else
        list.last->next = more.first;
    list.last = more.last;
    list.rows += more.rows;
    more.first = more.last = nullptr;
    more.rows = 0;
}

const char* Dir_Row_Name(const char* row)
{
    return row + total_bytes;
}

std::uint64_t Dir_Row_Total(const char* row)
{
    std::uint64_t total;
    std::memcpy(&total, row, total_bytes);
    return total;
}

void Set_Dir_Row_Total(Dir_Row row, std::uint64_t total)
{
    std::memcpy(row, &total, total_bytes);
}

Dir_Cursor First_Dir_Row(const Dir_List& list)
{
    return {list.first, 0};
}

Dir_Row Next_Dir_Row(Dir_Cursor& cursor)
{
    while (cursor.block != nullptr && cursor.at == cursor.block->used) {
        cursor.block = cursor.block->next;
        cursor.at = 0;
    }
    if (cursor.block == nullptr)
        return nullptr;
    Dir_Row row = Rows_Of(cursor.block) + cursor.at;
    // The step relies on names holding no zero byte; one inside would leave the cursor in the
    // middle of a row.
    cursor.at += total_bytes + std::strlen(row + total_bytes) + 1;
    return row;
}
