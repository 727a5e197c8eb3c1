// operator new and delete, from the heap between the program's data and its
// stack. When the heap is exhausted, new calls the installed new handler
// until a block can be had; it never returns nullptr.
#include "dos/heap.hpp"
#include "dos/runtime.hpp"

#include <new>

namespace {

std::new_handler installed_handler = nullptr;

void* Allocate(std::size_t size)
{
    for (;;) {
        if (void* block = Heap_Take(size))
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

void operator delete(void* block) noexcept
{
    Heap_Give(block);
}

void operator delete[](void* block) noexcept
{
    Heap_Give(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    Heap_Give(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    Heap_Give(block);
}
