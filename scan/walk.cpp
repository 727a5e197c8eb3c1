// The walk that totals one directory tree, depth first, by moving the
// current directory through it.
#include "fs/fs.hpp"
#include "scan/exit.hpp"
#include "scan/run_state.hpp"
#include "scan/scan.hpp"

namespace {

// One path buffer serves the whole recursion: Walk_Dir is done with its path
// once it has entered it, so the levels need not keep one each. That keeps
// the stack at one search record per level, also on the deepest trees.
char subdir_path[path_capacity];

void Walk_Subdirectory(const char* name)
{
    if (full_path(subdir_path, name, sizeof subdir_path) != 0)
        End_Path_Error();
    Walk_Dir(subdir_path);
    // The walk goes on in the directory it came from, or not at all.
    if (change_dir("..") != 0)
        End_Cannot_Enter();
}

}  // namespace

bool Is_Subdirectory(unsigned char attrib)
{
    return (attrib & attr_directory) != 0 && (attrib & (attr_hidden | attr_system)) == 0;
}

bool Open_Search(Dir_Entry& entry)
{
    int found = find_first("*.*", walk_mask, &entry);
    if (found == search_refused)
        End_Path_Error();
    return found == 0;
}

void Add_Bytes(Byte_Total& total, Byte_Total bytes)
{
    if (!Add_Within_Limit(total, bytes))
        End_Total_Too_Large();
}

void Walk_Dir(const char* path)
{
    if (change_dir(path) != 0)
        End_Cannot_Enter();
    Dir_Entry entry{};
    if (!Open_Search(entry))
        return;
    do {
        if (Is_Dot_Name(entry.name))
            continue;
        if (Is_Subdirectory(entry.attrib))
            Walk_Subdirectory(entry.name);
        else
            Add_Bytes(run.walk_total, entry.size);
    } while (find_next(&entry) == 0);
    find_close(&entry);
}
