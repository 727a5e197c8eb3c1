// Builds that show nothing beyond the design's streams (DOS, OS/2, Windows):
// no stream is taken for a terminal and names are measured in bytes.
#include "term/term.hpp"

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

void count_progress(std::uint64_t, std::uint64_t) {}

void start_progress() {}

void stop_progress() {}

void erase_progress_now() {}

void write_note(const std::string&) {}

unsigned notes_left_out()
{
    return 0;
}
