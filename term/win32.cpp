// The console on Windows: a standard stream is a console where
// GetConsoleMode answers for its handle. There the text for standard error
// is written with WriteConsoleW, in UTF-16, whatever the console's code
// page, and the line is rewritten with a carriage return and blanks, which
// every console takes. A pipe or a file gets the bytes as they are.
#include "term/term.hpp"

#include "term/screen.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <windows.h>

namespace {

bool streams_are_launchers = false;

bool Is_Console(DWORD stream)
{
    DWORD mode;
    return !streams_are_launchers && GetConsoleMode(GetStdHandle(stream), &mode) != 0;
}

// Whether the two handles are one file, opened once or twice, by what the
// file system calls it (Windows 8 and later; a pipe too, under Wine).
bool Same_File(HANDLE one, HANDLE other)
{
    FILE_ID_INFO a, b;
    constexpr unsigned char no_id[sizeof a.FileId.Identifier] = {};
    return GetFileInformationByHandleEx(one, FileIdInfo, &a, sizeof a) &&
           GetFileInformationByHandleEx(other, FileIdInfo, &b, sizeof b) &&
           a.VolumeSerialNumber == b.VolumeSerialNumber &&
           std::memcmp(a.FileId.Identifier, b.FileId.Identifier, sizeof no_id) == 0 &&
           std::memcmp(a.FileId.Identifier, no_id, sizeof no_id) != 0;
}

// Whether the two handles stand for one object, as a pipe given to both
// streams does. Windows 10 tells; an older Windows is taken to say no.
bool Same_Object(HANDLE one, HANDLE other)
{
    using Compare = BOOL(WINAPI*)(HANDLE, HANDLE);
    static const auto compare = reinterpret_cast<Compare>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CompareObjectHandles")));
    return one == other || (compare != nullptr && compare(one, other));
}

std::wstring Utf16_Of(const std::string& text)
{
    int length = static_cast<int>(text.size());
    int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    if (units > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), units);
    return wide;
}

}  // namespace

void take_no_stream_for_terminal()
{
    streams_are_launchers = true;
}

bool output_is_terminal()
{
    static const bool answer = Is_Console(STD_OUTPUT_HANDLE);
    return answer;
}

bool error_is_terminal()
{
    static const bool answer = Is_Console(STD_ERROR_HANDLE);
    return answer;
}

// A process has one console: two streams at a console are on one screen.
bool output_joins_error()
{
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (output_is_terminal() || error_is_terminal())
        return output_is_terminal() && error_is_terminal();
    return Same_Object(output, error) || Same_File(output, error);
}

bool Can_Rewrite_Line()
{
    return error_is_terminal();
}

// The width of the console's buffer, where its lines wrap, less one.
std::size_t Line_Room()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) || info.dwSize.X < 2)
        return 0;
    return static_cast<std::size_t>(info.dwSize.X) - 1;
}

// Blanks over what is left of the line before.
std::string Drawn_Over(const std::string& line, std::size_t drawn)
{
    return '\r' + line + std::string(drawn > line.size() ? drawn - line.size() : 0, ' ');
}

std::string Erased(std::size_t drawn)
{
    return '\r' + std::string(drawn, ' ') + '\r';
}

int Put_Error(const std::string& text)
{
    if (!error_is_terminal()) {
        // The C run-time may keep what it could not write for a later
        // flush, and only that tells.
        errno = 0;
        if (std::fputs(text.c_str(), stderr) != EOF && std::fflush(stderr) == 0)
            return 0;
        return errno != 0 ? errno : EIO;
    }
    std::wstring wide = Utf16_Of(text);
    DWORD written = 0;
    DWORD length = static_cast<DWORD>(wide.size());
    if (WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), wide.data(), length, &written, nullptr) &&
        written == length)
        return 0;
    return EIO;  // the console's own error has no errno
}
