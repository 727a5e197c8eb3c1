// The heap: blocks taken from one stretch of memory and given back, first
// fit, neighbouring free blocks joined. Plain C++, so that a native test can
// run it too.
#pragma once

#include <cstddef>

// Makes [begin, end) the heap, all of it free.
void Heap_Start(void* begin, void* end);

// A block of at least size bytes, aligned to 8; nullptr when no free block
// is that large.
void* Heap_Take(std::size_t size);

// Gives back a block Heap_Take returned; nullptr is passed over.
void Heap_Give(void* block);
