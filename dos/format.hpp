// printf's formatting, for the DOS run-time, cut to what KELVO.EXE's formats
// use: %s with a width (or * for one from the arguments) and the '-' flag,
// %f with a width and a precision, and %%. Any other conversion is written out as it stands. Shares come out
// as the C library prints them, correctly rounded. Plain C++ that the native
// build compiles too, so that a test can hold it against the C library.
#pragma once

#include <cstdarg>
#include <cstddef>

// Where formatted text goes; defined by the code that formats.
struct Dos_Stream;

// Takes length bytes of formatted text; defined beside Dos_Stream.
void Stream_Put(Dos_Stream& stream, const char* text, std::size_t length);

// Formats args by format into stream; returns the number of bytes put.
int Format_Text(Dos_Stream& stream, const char* format, std::va_list args);
