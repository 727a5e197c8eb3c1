// Standard output and standard error: DOS handles 1 and 2, written as text
// (every newline goes out as a carriage return and a line feed). Standard
// output is buffered and written out when full, on fflush and at exit;
// standard error is written at the end of every call. A failed write sets
// the stream's error flag and errno, which ferror, fflush and strerror
// report. The program is compiled against the C library's declarations of
// these functions; they are defined here with the same C names.
#include "dos/format.hpp"
#include "dos/runtime.hpp"
#include "fs/int21.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdint>

constexpr std::size_t stream_buffer_size = 256;

struct Dos_Stream {
    std::uint16_t handle;
    bool unbuffered;
    char* buffer;  // stream_buffer_size bytes
    bool failed = false;
    std::size_t length = 0;
};

namespace {

// Apart from the streams, so that they take no room in the image.
char output_buffer[stream_buffer_size];
char error_buffer[stream_buffer_size];
Dos_Stream standard_output{1, false, output_buffer};
Dos_Stream standard_error{2, true, error_buffer};
int error_number = 0;

constexpr int end_of_file = -1;
constexpr std::uint16_t dos_access_denied = 5;
constexpr std::uint16_t dos_invalid_handle = 6;

int Errno_Of(std::uint16_t dos_error)
{
    if (dos_error == dos_access_denied)
        return EACCES;
    if (dos_error == dos_invalid_handle)
        return EBADF;
    return EIO;
}

// Writes the buffer out. A short write means the disk is full.
bool Write_Buffer(Dos_Stream& stream)
{
    if (stream.length == 0)
        return true;
    Dos_Registers regs;
    regs.ax = dos_write << 8;
    regs.bx = stream.handle;
    regs.cx = static_cast<std::uint16_t>(stream.length);
    regs.ds_dx = stream.buffer;
    int21(regs);
    bool written = !regs.carry && regs.ax == stream.length;
    if (!written) {
        error_number = regs.carry ? Errno_Of(regs.ax) : ENOSPC;
        stream.failed = true;
    }
    stream.length = 0;
    return written;
}

void Add_Byte(Dos_Stream& stream, char c)
{
    if (stream.length == stream_buffer_size)
        Write_Buffer(stream);
    stream.buffer[stream.length++] = c;
}

// Ends one call's output: an unbuffered stream is written out at once.
int Call_Result(Dos_Stream& stream, int result)
{
    if (stream.unbuffered)
        Write_Buffer(stream);
    return stream.failed ? end_of_file : result;
}

std::size_t Length_Of(const char* text)
{
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

}  // namespace

void Stream_Put(Dos_Stream& stream, const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\n')
            Add_Byte(stream, '\r');
        Add_Byte(stream, text[i]);
    }
}

void Flush_Streams()
{
    Write_Buffer(standard_output);
    Write_Buffer(standard_error);
}

void Abort_Program(const char* what)
{
    Flush_Streams();
    Stream_Put(standard_error, what, Length_Of(what));
    Stream_Put(standard_error, "\n", 1);
    Write_Buffer(standard_error);
    End_Process(1);
}

extern "C" {

Dos_Stream* stdout = &standard_output;
Dos_Stream* stderr = &standard_error;

int* __errno_location() noexcept
{
    return &error_number;
}

char* strerror(int number)
{
    const char* text = "Unknown error";
    if (number == EIO)
        text = "Input/output error";
    else if (number == EBADF)
        text = "Bad file descriptor";
    else if (number == EACCES)
        text = "Permission denied";
    else if (number == ENOSPC)
        text = "No space left on device";
    return const_cast<char*>(text);
}

int vfprintf(Dos_Stream* stream, const char* format, va_list args)
{
    return Call_Result(*stream, Format_Text(*stream, format, args));
}

int fprintf(Dos_Stream* stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = vfprintf(stream, format, args);
    va_end(args);
    return result;
}

int printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = vfprintf(stdout, format, args);
    va_end(args);
    return result;
}

int fputs(const char* text, Dos_Stream* stream)
{
    Stream_Put(*stream, text, Length_Of(text));
    return Call_Result(*stream, 0);
}

int puts(const char* text)
{
    Stream_Put(*stdout, text, Length_Of(text));
    Stream_Put(*stdout, "\n", 1);
    return Call_Result(*stdout, 0);
}

// Writes out what stream holds (both streams for nullptr); end_of_file
// when that failed.
int fflush(Dos_Stream* stream)
{
    if (stream == nullptr) {
        Flush_Streams();
        return standard_output.failed || standard_error.failed ? end_of_file : 0;
    }
    return Write_Buffer(*stream) ? 0 : end_of_file;
}

int ferror(Dos_Stream* stream)
{
    return stream->failed ? 1 : 0;
}

}
