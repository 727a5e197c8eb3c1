#include "dos/heap.hpp"

#include <cstdint>

namespace {

constexpr std::uintptr_t alignment = 8;
// A block begins with its size, header included; what it gives follows.
constexpr std::uintptr_t header = sizeof(std::size_t);
static_assert(header <= alignment);

// A free block, in the list of free blocks in address order.
struct Free_Block {
    std::size_t size;
    Free_Block* next;
};

constexpr std::uintptr_t Round_Up(std::uintptr_t value)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

constexpr std::size_t smallest_block = Round_Up(sizeof(Free_Block));

Free_Block* free_list = nullptr;

std::uintptr_t Address(const void* pointer)
{
    return reinterpret_cast<std::uintptr_t>(pointer);
}

std::uintptr_t End_Of(const Free_Block* block)
{
    return Address(block) + block->size;
}

}  // namespace

void Heap_Start(void* begin, void* end)
{
    // Blocks begin a header's length before an aligned address and are
    // whole multiples of the alignment long.
    std::uintptr_t first = Round_Up(Address(begin) + header) - header;
    std::uintptr_t last = ((Address(end) + header) & ~(alignment - 1)) - header;
    free_list = nullptr;
    if (last < first + smallest_block)
        return;
    free_list = reinterpret_cast<Free_Block*>(first);
    free_list->size = last - first;
    free_list->next = nullptr;
}

void* Heap_Take(std::size_t size)
{
    if (size > SIZE_MAX - alignment - header)
        return nullptr;
    std::size_t need = Round_Up(size + header);
    if (need < smallest_block)
        need = smallest_block;
    for (Free_Block** link = &free_list; *link != nullptr; link = &(*link)->next) {
        Free_Block* block = *link;
        if (block->size < need)
            continue;
        if (block->size - need >= smallest_block) {
            auto* rest = reinterpret_cast<Free_Block*>(Address(block) + need);
            rest->size = block->size - need;
            rest->next = block->next;
            *link = rest;
            block->size = need;
        } else {
            *link = block->next;
        }
        return reinterpret_cast<char*>(block) + header;
    }
    return nullptr;
}

void Heap_Give(void* given)
{
    if (given == nullptr)
        return;
    auto* block = reinterpret_cast<Free_Block*>(static_cast<char*>(given) - header);
    Free_Block* previous = nullptr;
    Free_Block* next = free_list;
    while (next != nullptr && Address(next) < Address(block)) {
        previous = next;
        next = next->next;
    }
    block->next = next;
    if (next != nullptr && End_Of(block) == Address(next)) {
        block->size += next->size;
        block->next = next->next;
    }
    if (previous == nullptr) {
        free_list = block;
    } else if (End_Of(previous) == Address(block)) {
        previous->size += block->size;
        previous->next = block->next;
    } else {
        previous->next = block;
    }
}
