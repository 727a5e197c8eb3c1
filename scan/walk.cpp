// The walk that totals one directory tree, depth first, by moving the
// current directory through it.
#include "fs/fs.hpp"
#include "scan/exit.hpp"
#include "scan/notice.hpp"
#include "scan/run_state.hpp"
#include "scan/scan.hpp"

#include <cerrno>
#include <cstring>

namespace {

// One path buffer serves the whole recursion: Walk_Dir is done with its path
// once it has entered it, so the levels need not keep one each. That keeps
// the stack at one search record per level, also on the deepest trees.
char subdir_path[path_capacity];

// Room for a path that did not fit, to say which it was.
char long_path[path_capacity + name_capacity];

// Ends the run where the walk could not return from name's directory to
// the one above. The walk still stands in name's directory, so the path of
// the one above is that directory's less its last name.
[[noreturn]] void End_Cannot_Return(const char* name)
{
    int error = errno;
    std::size_t name_length = std::strlen(name);
    if (current_dir(subdir_path, sizeof subdir_path) != 0)
        End_Cannot_Enter(nullptr, error);
    std::size_t length = std::strlen(subdir_path);
    if (length <= name_length || std::strcmp(subdir_path + length - name_length, name) != 0)
        End_Cannot_Enter(nullptr, error);
    std::size_t above = length - name_length - 1;  // without the separator
    if (above < run.start_dir.size())
        End_Cannot_Enter(run.start_dir.c_str(), error);
    subdir_path[above] = '\0';
    End_Cannot_Enter(subdir_path, error);
}

// Delivers the next entry of the walk's search of the current directory
// into entry; false at its end. A read that failed part-way is noted as a
// directory that could not be read: what it delivered before still counts.
bool Search_Next(Dir_Entry& entry)
{
    errno = 0;
    if (find_next(&entry) == 0)
        return true;
    // The walk stands in the directory again, whose path the walks below
    // it have since written over.
    if (int error = errno; error != 0)
        Note_Unreadable(current_dir(long_path, sizeof long_path) == 0 ? long_path : nullptr, error);
    return false;
}

// Notes an entry of the current directory that could not be examined: it
// adds nothing.
void Note_Entry(const char* name, int error)
{
    bool formed = full_path(long_path, name, sizeof long_path) == 0;
    Note_Unexamined(formed ? long_path : name, error);
}

void Walk_Subdirectory(const char* name)
{
    if (full_path(subdir_path, name, sizeof subdir_path) != 0)
        End_Name_Too_Long(name);
    Walk_Dir(subdir_path);
    // The walk goes on in the directory it came from, or not at all.
    errno = 0;
    if (change_dir("..") != 0)
        End_Cannot_Return(name);
}

}  // namespace

void Add_Bytes(Byte_Total& total, Byte_Total bytes)
{
    if (!Add_Within_Limit(total, bytes))
        End_Total_Too_Large();
}

void End_Name_Too_Long(const char* name)
{
    bool formed = full_path(long_path, name, sizeof long_path) == 0;
    End_Path_Error(formed ? long_path : nullptr, 0);
}

void Open_Read(const char* path, Dir_Read& read)
{
    errno = 0;
    int found = find_first("*.*", walk_mask, &read.entry);
    if (found == search_refused)
        End_Path_Error(path, errno);
    if (found != 0 && errno != 0)
        Note_Unreadable(path, errno);
    read.opened = read.in_hand = found == 0;
}

bool Next_Subdirectory(Dir_Read& read, Entry_Place place, Byte_Total& total)
{
    if (read.gave_subdirectory)
        read.in_hand = Search_Next(read.entry);
    read.gave_subdirectory = false;
    for (; read.in_hand; read.in_hand = Search_Next(read.entry)) {
        switch (Classify(read.entry, place)) {
        case entry_skip:
            break;
        case entry_note:
            Note_Entry(read.entry.name, read.entry.error);
            break;
        case entry_walk:
            read.gave_subdirectory = true;
            return true;
        case entry_count:
            Add_Bytes(total, read.entry.size);
            ++read.files;
            read.bytes += read.entry.size;
            break;
        }
    }
    if (read.opened)
        find_close(&read.entry);
    read.opened = false;
    Count_Directory(read.files, read.bytes);
    return false;
}

void Walk_Dir(const char* path)
{
    errno = 0;
    if (change_dir(path) != 0)
        End_Cannot_Enter(path, errno);
    Dir_Read read;
    Open_Read(path, read);
    while (Next_Subdirectory(read, in_tree, run.walk_total))
        Walk_Subdirectory(read.entry.name);
}
