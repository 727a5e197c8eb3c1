// The terminal on POSIX systems: isatty, and a line rewritten with a
// carriage return and ESC [ K, where TERM says the terminal takes them.
#include "term/term.hpp"

#include "term/screen.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char erase_to_end[] = "\033[K";

bool streams_are_launchers = false;

bool Is_Terminal(int fd)
{
    return !streams_are_launchers && isatty(fd) == 1;
}

// A terminal that cannot return to the start of a line and erase it, as
// its TERM says (Emacs' shell, a printing terminal), or that says nothing.
bool Is_Dumb_Terminal()
{
    const char* name = std::getenv("TERM");
    return name == nullptr || *name == '\0' || std::strcmp(name, "dumb") == 0;
}

}  // namespace

void take_no_stream_for_terminal()
{
    streams_are_launchers = true;
}

bool output_is_terminal()
{
    static const bool answer = Is_Terminal(STDOUT_FILENO);
    return answer;
}

bool error_is_terminal()
{
    static const bool answer = Is_Terminal(STDERR_FILENO);
    return answer;
}

bool output_joins_error()
{
    struct stat output, error;
    return fstat(STDOUT_FILENO, &output) == 0 && fstat(STDERR_FILENO, &error) == 0 &&
           output.st_dev == error.st_dev && output.st_ino == error.st_ino;
}

bool Can_Rewrite_Line()
{
    return error_is_terminal() && !Is_Dumb_Terminal();
}

// The terminal's width less one.
std::size_t Line_Room()
{
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col < 2)
        return 0;
    return size.ws_col - 1u;
}

// ESC [ K erases the rest of the line, however wide it was.
std::string Drawn_Over(const std::string& line, std::size_t)
{
    return '\r' + line + erase_to_end;
}

std::string Erased(std::size_t)
{
    return std::string("\r") + erase_to_end;
}

int Put_Error(const std::string& text)
{
    errno = 0;
    if (std::fputs(text.c_str(), stderr) != EOF)
        return 0;
    return errno != 0 ? errno : EIO;
}
