// The terminal on POSIX systems: isatty, and a timer thread that draws the
// progress line.
#include "term/term.hpp"

#include "term/names.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto progress_delay = std::chrono::seconds(1);
constexpr auto progress_interval = std::chrono::milliseconds(100);
constexpr char erase_line[] = "\r\033[K";

// Fed by the walks, read by the timer and at the end: only the totals
// matter, not the order in which they grow.
struct Totals {
    std::atomic<std::uint64_t> directories{0};
    std::atomic<std::uint64_t> files{0};
    std::atomic<std::uint64_t> bytes{0};
};
Totals progress;
Totals summary;
std::chrono::steady_clock::time_point started;

// Standard error's line: the timer draws it, a note or the end erases it.
std::mutex screen;
std::condition_variable wake;
bool stopping = false;
std::atomic<bool> line_shown{false};
// Never destroyed: an exit that bypasses stop_progress must not terminate
// the process over a running thread.
std::thread* timer = nullptr;

void Add(Totals& totals, std::uint64_t directories, std::uint64_t files, std::uint64_t bytes)
{
    totals.directories.fetch_add(directories, std::memory_order_relaxed);
    totals.files.fetch_add(files, std::memory_order_relaxed);
    totals.bytes.fetch_add(bytes, std::memory_order_relaxed);
}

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
    std::string line = progress_text(progress.directories.load(std::memory_order_relaxed),
                                     progress.files.load(std::memory_order_relaxed),
                                     progress.bytes.load(std::memory_order_relaxed));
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

const std::string& shown_name(const std::string& name, std::string& safe)
{
    // A name without controls is shown as it is, and takes no memory.
    if (!output_is_terminal() || !Has_Controls(name))
        return name;
    safe = Safe_Name(name);
    return safe;
}

void count_progress(std::uint64_t directories, std::uint64_t files, std::uint64_t bytes)
{
    Add(progress, directories, files, bytes);
}

void count_summary(std::uint64_t directories, std::uint64_t files, std::uint64_t bytes)
{
    Add(summary, directories, files, bytes);
}

void start_progress()
{
    started = std::chrono::steady_clock::now();
    if (!error_is_terminal() || Is_Dumb_Terminal() || timer != nullptr)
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

void show_summary()
{
    if (!error_is_terminal())
        return;
    std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    if (output_joins_error())
        std::fflush(stdout);
    write_error_line(summary_text(summary.directories.load(std::memory_order_relaxed),
                                  summary.files.load(std::memory_order_relaxed),
                                  summary.bytes.load(std::memory_order_relaxed), seconds.count()));
}

void write_error_line(const std::string& line)
{
    std::lock_guard<std::mutex> hold(screen);
    Erase_Line();
    std::fputs(line.c_str(), stderr);
}
