// The terminal boundary on Windows, for now: no stream is taken for a
// console, so there is no progress line, names are measured in bytes and
// shown as they are; but what the walk could not read is never left
// unsaid: its notes go to standard error wherever that goes, as a script
// reads them from a log. The walk is single-threaded here.
#include "term/term.hpp"

#include "scan/notice.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

unsigned notes_seen = 0;
std::vector<std::string> notes_written;  // at most note_limit

}  // namespace

bool output_is_terminal()
{
    return false;
}

bool error_is_terminal()
{
    return false;
}

int char_columns(char32_t)
{
    return -1;
}

const std::string& shown_name(const std::string& name, std::string&)
{
    return name;
}

void count_progress(std::uint64_t, std::uint64_t, std::uint64_t) {}

void start_progress() {}

void stop_progress() {}

void erase_progress_now() {}

void note(const char* what, const char* path, int error)
{
    std::string line = Reason_Line(what, path, error, false);
    if (std::find(notes_written.begin(), notes_written.end(), line) != notes_written.end())
        return;
    if (++notes_seen > note_limit)
        return;
    std::fputs(line.c_str(), stderr);
    notes_written.push_back(std::move(line));
}

unsigned notes_left_out()
{
    return notes_seen > note_limit ? notes_seen - note_limit : 0;
}

void tell(const char*, const char*, int, bool, bool) {}
