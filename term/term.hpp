// The terminal boundary: what only a person at a terminal is shown, and the
// platform's services it needs: whether a standard stream is a terminal, how
// many columns a character takes there, the progress line with its timer,
// and the notes that share standard error with it. Each platform implements
// this header in one file beside it; the build picks the file. Where a
// platform has none of this, none.cpp takes no stream for a terminal and
// shows nothing, and a build with it links none of the texts below.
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

// name as standard output shows it: where that is a terminal, Safe_Name of
// it, made in safe; elsewhere name itself, with nothing allocated.
const std::string& shown_name(const std::string& name, std::string& safe);

// Adds directories walked and their counts to the progress totals. Any
// thread; no lock, no system call.
void count_progress(std::uint64_t directories, std::uint64_t files, std::uint64_t bytes);

// Where standard error is a terminal, starts a timer that, from one second
// on, rewrites one line there with progress_text of the totals up to ten
// times a second.
void start_progress();

// Stops the timer, waits for it and erases the line. Before anything else is
// written; again later is harmless.
void stop_progress();

// Erases the line at once, without waiting for the timer or taking a lock:
// for an end of the process from any thread, where the timer may be stuck.
void erase_progress_now();

// Where standard error is a terminal, writes the note reason_text makes of
// what, path and error there, the progress line erased first (the timer
// draws it again). Any thread. Only the first note_limit notes are written;
// the rest are counted. A note written already is neither written nor
// counted again.
inline constexpr unsigned note_limit = 20;
void note(const char* what, const char* path, int error);

// How many notes were counted and not written.
unsigned notes_left_out();

// Where standard error is a terminal, after a failed scan's message (written
// already, on standard output where message_on_output), the line reason_text
// makes of what, path, error and cut, on a line of its own.
void tell(const char* what, const char* path, int error, bool cut, bool message_on_output);

// What the program defines for this boundary: the texts it shows.
//
// The progress line for these totals. Called from the timer's thread.
std::string progress_text(std::uint64_t directories, std::uint64_t files, std::uint64_t bytes);
// "kelvo: WHAT PATH: REASON\n": path (absolute; none leaves it out) as the
// program names it, where cut cut to a readable length; error 0 leaves the
// reason out.
std::string reason_text(const char* what, const char* path, int error, bool cut);
