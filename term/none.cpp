// Builds that take no stream for a terminal (Windows, DOS, OS/2): no
// progress and no summary, and what standard error is given written as
// plain lines.
#include "term/term.hpp"

#include <cerrno>
#include <cstdio>

bool output_is_terminal()
{
    return false;
}

bool error_is_terminal()
{
    return false;
}

void take_no_stream_for_terminal() {}

bool output_joins_error()
{
    return false;
}

const std::string& shown_name(const std::string& name, std::string&)
{
    return name;
}

void count_progress(std::uint64_t, std::uint64_t, std::uint64_t) {}

void count_summary(std::uint64_t, std::uint64_t, std::uint64_t) {}

void start_progress() {}

void stop_progress() {}

void erase_progress_now() {}

void show_summary() {}

namespace {

// Whether a line of write_error_line was lost. One thread: these builds
// walk one directory at a time.
bool line_lost = false;

}  // namespace

void write_error_line(const std::string& line)
{
    if (std::fputs(line.c_str(), stderr) == EOF)
        line_lost = true;
}

int lost_error_line()
{
    return line_lost ? EIO : 0;
}
