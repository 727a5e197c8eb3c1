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

bool Open_Search(const char* path, Dir_Entry& entry)
{
    errno = 0;
    int found = find_first("*.*", walk_mask, &entry);
    if (found == search_refused)
        End_Path_Error(path, errno);
    if (found != 0 && errno != 0)
        Note_Unreadable(path, errno);
    return found == 0;
}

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

void Note_Entry(const char* name, int error)
{
    bool formed = full_path(long_path, name, sizeof long_path) == 0;
    Note_Unexamined(formed ? long_path : name, error);
}

void Walk_Dir(const char* path)
{
    errno = 0;
    if (change_dir(path) != 0)
        End_Cannot_Enter(path, errno);
    Dir_Entry entry{};
    std::uint64_t files = 0;
    Byte_Total bytes = 0;
    if (Open_Search(path, entry)) {
        do {
            switch (Classify(entry, in_tree)) {
            case entry_skip:
                break;
            case entry_note:
                Note_Entry(entry.name, entry.error);
                break;
            case entry_walk:
                Walk_Subdirectory(entry.name);
                break;
            case entry_count:
                Add_Bytes(run.walk_total, entry.size);
                ++files;
                bytes += entry.size;
                break;
            }
        } while (Search_Next(entry));
        find_close(&entry);
    }
    Count_Directory(files, bytes);
}
