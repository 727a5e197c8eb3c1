// operator new and delete of the stand-in builds: the C library's heap,
// with a limit that the volume may set on what the program holds, so that a
// test can have memory run out at any point of a run.
#include "standin/standin.hpp"
#include "standin/volume.hpp"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Each block begins with its size, in a header as long as new's alignment.
constexpr std::size_t header = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
std::size_t held = 0;
std::size_t limit = SIZE_MAX;

void* Take(std::size_t size)
{
    if (size > limit - held || size > SIZE_MAX - header)
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(header + size));
    if (block == nullptr)
        return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    held += size;
    return block + header;
}

void* Allocate(std::size_t size)
{
    for (;;) {
        if (void* block = Take(size))
            return block;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}

void Give_Back(void* given)
{
    if (given == nullptr)
        return;
    unsigned char* block = static_cast<unsigned char*>(given) - header;
    held -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

}  // namespace

void Start_Memory_Limit()
{
    if (volume.memory_limit <= SIZE_MAX - held)
        limit = held + volume.memory_limit;
}

void* operator new(std::size_t size)
{
    return Allocate(size);
}

void* operator new[](std::size_t size)
{
    return Allocate(size);
}

void operator delete(void* block) noexcept
{
    Give_Back(block);
}

void operator delete[](void* block) noexcept
{
    Give_Back(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    Give_Back(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    Give_Back(block);
}
