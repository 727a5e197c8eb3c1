// The memory and string functions the compiler and the program call.
#include <cstddef>

extern "C" {

// Copies upward from the first byte, so a destination overlapping the source from above would
// reread bytes already overwritten; memmove handles that case.
void* memcpy(void* to, const void* from, std::size_t length)
{
    auto* t = static_cast<unsigned char*>(to);
    const auto* f = static_cast<const unsigned char*>(from);
    while (length-- > 0)
        *t++ = *f++;
    return to;
}

void* memmove(void* to, const void* from, std::size_t length)
{
    auto* t = static_cast<unsigned char*>(to);
    const auto* f = static_cast<const unsigned char*>(from);
    // Copying upward is right only when the destination starts lower; otherwise the copy runs from
    // the end: moving 3 bytes from offset 0 to 1 writes offset 3 first.
    if (t < f) {
        while (length-- > 0)
            *t++ = *f++;
    } else {
        while (length-- > 0)
            t[length] = f[length];
    }
    return to;
}

void* memset(void* to, int value, std::size_t length)
{
    auto* t = static_cast<unsigned char*>(to);
    // Only the low byte of value is stored.
    while (length-- > 0)
        *t++ = static_cast<unsigned char>(value);
    return to;
}

int memcmp(const void* a, const void* b, std::size_t length)
{
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    // The first differing byte decides, compared unsigned: 0x80 ranks above 0x7F.
    for (std::size_t i = 0; i < length; ++i)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    return 0;
}

std::size_t strlen(const char* text)
{
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

int strcmp(const char* a, const char* b)
{
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    // Testing x alone for the terminator suffices, since a y that ends first differs from x.
    while (*x != '\0' && *x == *y) {
        ++x;
        ++y;
    }
    return *x < *y ? -1 : *x > *y ? 1 : 0;
}

}
