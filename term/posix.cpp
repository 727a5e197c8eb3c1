// The terminal on POSIX systems: isatty, widths from a C.UTF-8 locale of
// the program's own, and a timer thread that draws the progress line.
#include "term/term.hpp"

#include "term/names.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <locale.h>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wchar.h>

namespace {

constexpr auto progress_delay = std::chrono::seconds(1);
constexpr auto progress_interval = std::chrono::milliseconds(100);
constexpr char erase_line[] = "\r\033[K";

// Fed by the walks, read by the timer: only the totals matter, not the
// order in which they grow.
std::atomic<std::uint64_t> directories_seen{0};
std::atomic<std::uint64_t> files_seen{0};
std::atomic<std::uint64_t> bytes_seen{0};

// Standard error's line: the timer draws it, a note or the end erases it.
std::mutex screen;
std::condition_variable wake;
bool stopping = false;
std::atomic<bool> line_shown{false};
unsigned notes_seen = 0;
std::vector<std::string> notes_written;  // at most note_limit
// Never destroyed: an exit that bypasses stop_progress must not terminate
// the process over a running thread.
std::thread* timer = nullptr;

void Erase_Line()
{
    if (line_shown.exchange(false))
        std::fputs(erase_line, stderr);
}

// The terminal's width less one, so that the line never wraps and "\r"
// always returns to its start; 0 when the terminal does not say.
std::size_t Line_Room()
{
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col < 2)
        return 0;
    return size.ws_col - 1u;
}

// Draws the line where it changed, or was erased, since it was last drawn.
void Draw_Line()
{
    static std::string drawn;
    std::string line = progress_text(directories_seen.load(std::memory_order_relaxed),
                                     files_seen.load(std::memory_order_relaxed),
                                     bytes_seen.load(std::memory_order_relaxed));
    if (std::size_t room = Line_Room(); room != 0 && line.size() > room)
        line.resize(room);  // the text is ASCII: a byte is a column
    if (line_shown && line == drawn)
        return;
    std::fputs(("\r" + line + "\033[K").c_str(), stderr);
    drawn = line;
    line_shown = true;
}

void Run_Timer()
{
    std::unique_lock<std::mutex> hold(screen);
    auto next = std::chrono::steady_clock::now() + progress_delay;
    while (!wake.wait_until(hold, next, [] { return stopping; })) {
        Draw_Line();
        next = std::chrono::steady_clock::now() + progress_interval;
    }
}

bool Is_Terminal(int fd)
{
    return isatty(fd) == 1;
}

}  // namespace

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

const std::string& shown_name(const std::string& name, std::string& safe)
{
    // A name without controls is shown as it is, and takes no memory.
    if (!output_is_terminal() || !Has_Controls(name))
        return name;
    safe = Safe_Name(name);
    return safe;
}

int char_columns(char32_t c)
{
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (utf8 == locale_t{})
        return -1;
    locale_t previous = uselocale(utf8);
    int columns = wcwidth(static_cast<wchar_t>(c));
    uselocale(previous);
    return columns < 0 ? 1 : columns;
}

void count_progress(std::uint64_t directories, std::uint64_t files, std::uint64_t bytes)
{
    directories_seen.fetch_add(directories, std::memory_order_relaxed);
    files_seen.fetch_add(files, std::memory_order_relaxed);
    bytes_seen.fetch_add(bytes, std::memory_order_relaxed);
}

void start_progress()
{
    if (!error_is_terminal() || timer != nullptr)
        return;
    try {
        timer = new std::thread(Run_Timer);
    } catch (const std::system_error&) {
        // No thread, no progress line: the run is the same.
    }
}

void stop_progress()
{
    if (timer != nullptr) {
        {
            std::lock_guard<std::mutex> hold(screen);
            stopping = true;
        }
        wake.notify_one();
        timer->join();
        delete timer;
        timer = nullptr;
    }
    std::lock_guard<std::mutex> hold(screen);
    Erase_Line();
}

void erase_progress_now()
{
    Erase_Line();
}

void note(const char* what, const char* path, int error)
{
    if (!error_is_terminal())
        return;
    std::string line = reason_text(what, path, error, false);
    std::lock_guard<std::mutex> hold(screen);
    // A tree the walk in threads leaves is walked again, and may note the
    // same again.
    if (std::find(notes_written.begin(), notes_written.end(), line) != notes_written.end())
        return;
    if (++notes_seen > note_limit)
        return;
    Erase_Line();
    std::fputs(line.c_str(), stderr);
    notes_written.push_back(std::move(line));
}

unsigned notes_left_out()
{
    std::lock_guard<std::mutex> hold(screen);
    return notes_seen > note_limit ? notes_seen - note_limit : 0;
}

// The design's message of a failed scan ends without a newline; where it
// stands on the same screen, the line begins on a line of its own.
void tell(const char* what, const char* path, int error, bool cut, bool message_on_output)
{
    if (!error_is_terminal())
        return;
    bool same_screen = !message_on_output || output_is_terminal();
    std::fflush(stdout);
    if (same_screen)
        std::fputc('\n', stderr);
    std::fputs(reason_text(what, path, error, cut).c_str(), stderr);
}
