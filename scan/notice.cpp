/*
 * Passes the scan's counts and notes on to the terminal layer and makes the wording of its lines.
 * Counts go through as plain numbers; a path and its error become text in reason_text, which
 * shortens the path against run.start_dir, set by the run before any walk begins. The progress and
 * summary texts share one beginning, so the two lines read alike. End_Progress comes before any
 * closing message.
 */
#include "scan/notice.hpp"

#include "fs/fs.hpp"
#include "report/messages.hpp"
#include "report/report.hpp"
#include "scan/run_state.hpp"
#include "term/names.hpp"
#include "term/term.hpp"

#include <cstdio>
#include <cstring>

namespace {

std::string Counted(std::uint64_t count, const char* one, const char* many)
{
    return std::string(Format_Number(count).text) + ' ' + (count == 1 ? one : many);
}

std::string Counted_Tree(std::uint64_t directories, std::uint64_t files)
{
    // Ends in ", " because the caller appends the bytes: 3 and 1204 give "3 directories, 1,204
    // files, " after the prefix.
    return line_prefix + Counted(directories, "directory", "directories") + ", " +
           Counted(files, "file", "files") + ", ";
}

}  // namespace

void Count_Directory(std::uint64_t files, std::uint64_t bytes)
{
    count_progress(1, files, bytes);
    count_summary(1, files, bytes);
}

void Count_Walked(std::uint64_t directories, std::uint64_t files, std::uint64_t bytes)
{
    count_summary(directories, files, bytes);
}

void Count_Progress(std::uint64_t directories, std::uint64_t files, std::uint64_t bytes)
{
    count_progress(directories, files, bytes);
}


void Note_Unreadable(const char* path, int error)
{
    note(cannot_read_note, path, error);
}

void Note_Unexamined(const char* path, int error)
{
    note(cannot_examine_note, path, error);
}

void Count_Unsaid_Notes(std::uint64_t count)
{
    count_notes(static_cast<unsigned>(count));
}

void Start_Progress()
{
    start_progress();
}

void End_Progress()
{
    // Every way of ending the run calls this, often twice, as End_Path_Error does before End_Run
    // does; the flag keeps the left-out line from appearing again.
    static bool ended = false;
    if (ended)
        return;
    ended = true;
    stop_progress();
    if (unsigned left_out = notes_left_out())
        write_error_line(line_prefix + std::to_string(left_out) + notes_left_out_text);
}

void Tell_Cannot_Enter(const char* path, int error)
{
    if (path != nullptr)
        tell(cannot_enter_note, path, error, false, true);
}

// A path means it was too long, so no system reason is passed. Without one, the error is that of
// reading the current directory; with neither, nothing is told.
void Tell_Path_Error(const char* path, int error)
{
    if (path != nullptr)
        tell(path_too_long_note, path, 0, true, false);
    else if (error != 0)
        tell(no_current_dir_note, nullptr, error, false, false);
}

void Tell_Summary()
{
    show_summary();
}

std::string progress_text(std::uint64_t directories, std::uint64_t files, std::uint64_t bytes)
{
    return Counted_Tree(directories, files) + Counted(bytes, "byte", "bytes") + progress_suffix;
}

std::string summary_text(std::uint64_t directories, std::uint64_t files, std::uint64_t bytes,
                         double seconds)
{
    char time[32];
    std::snprintf(time, sizeof time, summary_time_format, seconds);
    return Counted_Tree(directories, files) + Format_Binary(bytes).text + time;
}

// A null path or an error of 0 drops its part of the line. error_moved_away has its own wording in
// place of strerror's.
std::string reason_text(const char* what, const char* path, int error, bool cut)
{
    std::string line = std::string(line_prefix) + what;
    if (path != nullptr)
        line += ' ' + (cut ? Cut_Path(Shown_Path(path)) : Shown_Path(path));
    if (error != 0)
        line += std::string(": ") + (error == error_moved_away ? moved_away_reason : std::strerror(error));
    return line + '\n';
}

std::string Shown_Path(const char* path)
{
    const std::string& start = run.start_dir;
    std::size_t below = start.size();
    if (!start.empty() && start.back() != path_separator())
        ++below;  // the separator after the start directory
    // The length test comes first, so the later reads stay inside path. With start "C:\DATA",
    // below is 8: "C:\DATA\SUB" gives "SUB", while "C:\DATA2\SUB" fails the separator test and
    // stays whole.
    bool is_below = std::strlen(path) > below &&
                    start.compare(0, start.size(), path, start.size()) == 0 &&
                    path[below - 1] == path_separator();
    return Safe_Name(is_below ? path + below : path);
}

std::string Cut_Path(const std::string& shown)
{
    if (shown.size() <= shown_path_limit)
        return shown;
    // A separator at index 40 keeps 41 bytes before the dots. One at index 0 would leave nothing
    // but itself, so the name is cut instead.
    std::size_t cut = shown.rfind(path_separator(), shown_path_limit);
    if (cut == std::string::npos || cut == 0)
        cut = Character_Start(shown, shown_path_limit);
    else
        ++cut;  // the separator stays
    return shown.substr(0, cut) + "...";
}
