// The terminal boundary: what only a person at a terminal is shown needs
// these services of the platform. Whether a standard stream is a terminal,
// how many columns a character takes there, and the progress line with its
// timer. Each platform implements this header in one file beside it; the
// build picks the file. Where a platform has none of this, none.cpp answers
// that no stream is a terminal and nothing is shown.
#pragma once

#include <cstdint>
#include <string>

// Whether standard output, and standard error, is a terminal. The answers
// are taken once and hold for the whole run.
bool output_is_terminal();
bool error_is_terminal();

// The columns c takes on a terminal that reads UTF-8: 0 for a combining
// mark, 2 for a wide one, 1 for a character that cannot be shown, taken
// from a locale the program makes itself, so that the user's settings do
// not matter. -1 where the system has no such locale: the caller counts a
// byte a column then.
int char_columns(char32_t c);

// Adds one directory's counts to the progress totals. Any thread; no lock,
// no system call.
void count_progress(std::uint64_t files, std::uint64_t bytes);

// Where standard error is a terminal, starts a timer that, from one second
// on, rewrites one line there with the totals up to ten times a second. The
// line's text comes from Progress_Line.
void start_progress();

// Stops the timer, waits for it and erases the line. Before anything else is
// written; again later is harmless.
void stop_progress();

// Erases the line at once, without waiting for the timer or taking a lock:
// for an end of the process from any thread, where the timer may be stuck.
void erase_progress_now();

// Writes text, one or more whole lines, on standard error, the progress line
// erased first (the timer writes it again). Any thread. Of the texts given
// here, only the first note_limit are written; the rest are counted.
inline constexpr unsigned note_limit = 20;
void write_note(const std::string& text);

// How many notes were counted and not written.
unsigned notes_left_out();

// The progress line's text for these totals; provided by the scanner.
std::string Progress_Line(std::uint64_t directories, std::uint64_t files, std::uint64_t bytes);
