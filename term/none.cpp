// Builds that show nothing beyond the design's streams (DOS, OS/2, Windows):
// no stream is taken for a terminal.
#include "term/term.hpp"

bool output_is_terminal()
{
    return false;
}

bool error_is_terminal()
{
    return false;
}

void take_no_stream_for_terminal() {}

const std::string& shown_name(const std::string& name, std::string&)
{
    return name;
}

void count_progress(std::uint64_t, std::uint64_t, std::uint64_t) {}

void start_progress() {}

void stop_progress() {}

void erase_progress_now() {}

void note(const char*, const char*, int) {}

unsigned notes_left_out()
{
    return 0;
}

void tell(const char*, const char*, int, bool, bool) {}
