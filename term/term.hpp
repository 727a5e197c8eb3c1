// The terminal boundary: the platform's services for standard error and for
// a person at a terminal. Whether a standard stream is a terminal, the
// progress line with its timer and the summary after the table, and the
// notes that share standard error with them. Each platform implements this
// header in a file beside it (posix.cpp, win32.cpp, with the progress line
// and the summary of progress.cpp; or none.cpp where no stream is taken for
// a terminal), with the notes of notes.cpp, or of notes_none.cpp on DOS and
// OS/2, which write nothing beyond the design's streams. The build picks the files. How a terminal
// shows a name, the same everywhere, is in names.hpp.
#pragma once

#include <cstdint>
#include <string>

// Whether standard output, and standard error, is a terminal. The answers
// are taken once and hold for the whole run.
bool output_is_terminal();
bool error_is_terminal();

// For a process whose standard streams are a launcher's, not the user's (a
// rank of an MPI job: mpirun makes a rank's standard output a
// pseudo-terminal of its own, whatever mpirun writes to): from then on no
// stream is taken for a terminal. Before the first question.
void take_no_stream_for_terminal();

// name as standard output shows it: where that is a terminal, Safe_Name of
// it, made in safe; elsewhere name itself, with nothing allocated.
const std::string& shown_name(const std::string& name, std::string& safe);

// Adds directories walked and their counts to the progress line's totals.
// Any thread; no lock, no system call.
void count_progress(std::uint64_t directories, std::uint64_t files, std::uint64_t bytes);

// Adds directories walked and their counts to the summary's totals. Any
// thread; no lock, no system call.
void count_summary(std::uint64_t directories, std::uint64_t files, std::uint64_t bytes);

// Takes the time the run started at. Where standard error is a terminal
// that can rewrite a line (TERM neither unset nor "dumb"), starts a timer
// that, from one second on, rewrites one line there with progress_text up
// to ten times a second.
void start_progress();

// Stops the timer, waits for it and erases the line. Before anything else is
// written; again later is harmless.
void stop_progress();

// Erases the line at once, without waiting for the timer or taking a lock:
// for an end of the process from any thread, where the timer may be stuck.
void erase_progress_now();

// Where standard error is a terminal, writes summary_text of the summary's
// totals and the time since start_progress there, after what standard
// output holds where the two are one terminal.
void show_summary();

// Writes the note reason_text makes of what, path and error on standard
// error. Any thread. Only the first note_limit notes are written; the rest
// are counted.
inline constexpr unsigned note_limit = 20;
void note(const char* what, const char* path, int error);

// Counts count notes as written, without writing them. Any thread.
void count_notes(unsigned count);

// How many notes were counted and not written.
unsigned notes_left_out();

// After a failed scan's message (written already, on standard output where
// message_on_output), the line reason_text makes of what, path, error and
// cut, on standard error and on a line of its own.
void tell(const char* what, const char* path, int error, bool cut, bool message_on_output);

// For notes.cpp from the binding: writes line on standard error, a progress
// line erased first (the timer draws it again). Any thread.
void write_error_line(const std::string& line);

// The reason the first line write_error_line was given did not arrive, or 0
// where every one did: a note that was never read leaves out what it names.
int lost_error_line();

// Whether standard output and standard error are one file, a terminal or
// not: a message that ends without a newline on one ends the other's line.
bool output_joins_error();

// What the program defines for this boundary: the texts it shows. Each
// ends in a newline but the progress line.
//
// The progress line for these totals. Called from the timer's thread.
std::string progress_text(std::uint64_t directories, std::uint64_t files, std::uint64_t bytes);
// The summary after the table, for these totals and seconds.
std::string summary_text(std::uint64_t directories, std::uint64_t files, std::uint64_t bytes,
                         double seconds);
// "kelvo: WHAT PATH: REASON": path (absolute; none leaves it out) as the
// program names it, where cut cut to a readable length; error 0 leaves the
// reason out.
std::string reason_text(const char* what, const char* path, int error, bool cut);
