// The notes on standard error, wherever it goes: what the walk left out
// and where a failed scan stopped, for the builds that say so (POSIX,
// Windows).
#include "term/term.hpp"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<unsigned> notes_seen{0};

}  // namespace

void note(const char* what, const char* path, int error)
{
    if (notes_seen.fetch_add(1, std::memory_order_relaxed) < note_limit)
        write_error_line(reason_text(what, path, error, false));
}

void count_notes(unsigned count)
{
    notes_seen.fetch_add(count, std::memory_order_relaxed);
}

unsigned notes_left_out()
{
    unsigned seen = notes_seen.load(std::memory_order_relaxed);
    return seen > note_limit ? seen - note_limit : 0;
}

// The design's message of a failed scan ends without a newline; where it
// stands in the same file, the line begins on a line of its own. Standard
// output is flushed only where it shares the file, so that a write error
// there keeps its reason for the end of the run.
void tell(const char* what, const char* path, int error, bool cut, bool message_on_output)
{
    bool same_file = !message_on_output || output_joins_error();
    if (message_on_output && same_file)
        std::fflush(stdout);
    std::string line = reason_text(what, path, error, cut);
    if (same_file)
        line.insert(line.begin(), '\n');
    write_error_line(line);
}
