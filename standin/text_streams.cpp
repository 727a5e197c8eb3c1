/*
 * Puts a converting layer between the C library's streams and the file descriptors: each stream
 * hands its output to Write_Text, which expands newlines in blocks and passes them to Write_All.
 */
#include "standin/standin.hpp"

#include <cstdint>
#include <cstdio>
#include <unistd.h>

namespace {

bool Write_All(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // write may take only part of the data, so the loop goes on with the remainder.
        ssize_t written = write(fd, data, size);
        if (written < 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Converts in a buffer of its own, taking nothing from the heap: the
// out-of-memory message goes through here too.
ssize_t Write_Text(void* cookie, const char* data, std::size_t size)
{
    int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
    char text[512];
    std::size_t length = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // A newline needs two bytes, so room for both is made first.
        if (length + 2 > sizeof text) {
            if (!Write_All(fd, text, length))
                return 0;
            length = 0;
        }
        if (data[i] == '\n')
            text[length++] = '\r';
        text[length++] = data[i];
    }
    // The count is of source bytes, without the added carriage returns; 0 tells the stream of an
    // error.
    return Write_All(fd, text, length) ? static_cast<ssize_t>(size) : 0;
}

FILE* Text_Stream(int fd)
{
    cookie_io_functions_t io{nullptr, Write_Text, nullptr, nullptr};
    return fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)), "w", io);
}

}  // namespace

int Use_Text_Streams()
{
    FILE* text_out = Text_Stream(STDOUT_FILENO);
    FILE* text_err = Text_Stream(STDERR_FILENO);
    if (text_out == nullptr || text_err == nullptr)
        return 1;
    std::fflush(stdout);
    std::fflush(stderr);
    stdout = text_out;
    stderr = text_err;
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return 0;
}
