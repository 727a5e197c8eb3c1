// The heap and operator new and delete. Blocks are handed out from the
// start of the room between the program's data and its stack and never
// given back: a run only ever adds to what it holds (its list of
// subdirectories), and what it frees on the way is too little to be worth a
// free list. When the room is used up, new calls the installed new handler,
// which ends the program; new never returns nullptr.
#include "dos/runtime.hpp"

#include <cstdint>
#include <new>

extern "C" {
// Set by the linker script.
extern char dos_heap_start[], dos_heap_end[];
}

namespace {

constexpr std::uintptr_t alignment = 8;

char* heap_next = dos_heap_start;  // the first byte not handed out
std::new_handler installed_handler = nullptr;

std::uintptr_t Address(const void* pointer)
{
    return reinterpret_cast<std::uintptr_t>(pointer);
}

// A block of size bytes aligned to 8, or nullptr when the room left is smaller.
void* Take(std::size_t size)
{
    std::uintptr_t at = (Address(heap_next) + alignment - 1) & ~(alignment - 1);
    if (at > Address(dos_heap_end) || size > Address(dos_heap_end) - at)
        return nullptr;
    heap_next = reinterpret_cast<char*>(at + size);
    return reinterpret_cast<void*>(at);
}

void* Allocate(std::size_t size)
{
    for (;;) {
        if (void* block = Take(size))
            return block;
        if (installed_handler == nullptr)
            Abort_Program("out of memory");
        installed_handler();
    }
}

}  // namespace

std::new_handler std::set_new_handler(std::new_handler handler) noexcept
{
    std::new_handler previous = installed_handler;
    installed_handler = handler;
    return previous;
}

std::new_handler std::get_new_handler() noexcept
{
    return installed_handler;
}

void* operator new(std::size_t size)
{
    return Allocate(size);
}

void* operator new[](std::size_t size)
{
    return Allocate(size);
}

void operator delete(void*) noexcept {}
void operator delete[](void*) noexcept {}
void operator delete(void*, std::size_t) noexcept {}
void operator delete[](void*, std::size_t) noexcept {}
