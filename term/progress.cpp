// The progress line and the summary at a terminal, and what standard error
// is given, for the builds that take a stream for a terminal (POSIX,
// Windows): a timer thread draws the line, and a note or the end erases it
// first. What the terminal itself takes is the platform's (screen.hpp).
#include "term/term.hpp"

#include "term/names.hpp"
#include "term/screen.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace {

constexpr auto progress_delay = std::chrono::seconds(1);
constexpr auto progress_interval = std::chrono::milliseconds(100);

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
// The columns of the line drawn last: an erase from any thread reads it.
std::atomic<std::size_t> drawn_columns{0};
// Under screen: the reason the first line of write_error_line was lost, 0
// while none was.
int line_lost = 0;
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
        Put_Error(Erased(drawn_columns.load(std::memory_order_relaxed)));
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
    Put_Error(Drawn_Over(line, line_shown ? drawn.size() : 0));
    drawn = line;
    drawn_columns.store(line.size(), std::memory_order_relaxed);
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

}  // namespace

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
    if (!Can_Rewrite_Line() || timer != nullptr)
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
    if (int error = Put_Error(line); error != 0 && line_lost == 0)
        line_lost = error;
}

int lost_error_line()
{
    std::lock_guard<std::mutex> hold(screen);
    return line_lost;
}
