// The run from start to end: help or scan; within the scan, one read of the
// start directory for its files and its subdirectories, their walks, the
// return to the start directory and the report.
#include "fs/fs.hpp"
#include "fs/walk_trees.hpp"
#include "report/report.hpp"
#include "scan/exit.hpp"
#include "scan/notice.hpp"
#include "scan/run_state.hpp"
#include "scan/scan.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr double version = 1.1;

[[noreturn]] void Show_Help()
{
    std::printf("\t\t\t**KELVO**%s\n", "  Disk usage by directory");
    std::printf("\t\t\t\t%s\n", "Bytes of file data in and below here");
    std::printf("VERSION: %1.2f\n", version);
    std::printf("PURPOSE:\n");
    std::printf("\tKELVO.EXE will recursively determine the amount of disk space\n");
    std::printf("\tused by the current directory and below.  Each immediate\n");
    std::printf("\tsub directory will be listed, showing its name, total disk\n");
    std::printf("\tusage (in bytes), and the percentage of all files contained\n");
    std::printf("\tbeneath (and including) the current directory.\n");
    std::printf("TO USE:\n");
    std::printf("\tKELVO requires no parameters.\n");
    std::printf("\tPlace KELVO.EXE in a directory in your PATH\n");
    End_Run(exit_done);
}

// Reads the current directory once, with the walk's mask: every entry that
// is not a directory adds its size to files_total, hidden and system files
// included, and every subdirectory is listed in search order. A hidden or
// system directory is in neither.
void Build_Dir_List()
{
    Dir_Read read;
    Open_Read(run.start_dir.c_str(), read);
    while (Next_Subdirectory(read, in_start, run.files_total))
        Append_Dir_Row(run.dir_list, read.entry.name, std::strlen(read.entry.name));
    Add_Bytes(run.grand_total, run.files_total);
}

void Say_Notes(const std::vector<Walk_Note>& notes)
{
    for (const Walk_Note& note : notes) {
        if (note.unreadable)
            Note_Unreadable(note.path.c_str(), note.error);
        else
            Note_Unexamined(note.path.c_str(), note.error);
    }
}

// Takes the start directory as the walk in threads read it, and the trees
// it walked, adding them up as the walk one directory at a time would, in
// the same order; returns how many rows it walked.
std::size_t Take_Walked(const Trees_Walked& walked)
{
    Say_Notes(walked.notes);
    Count_Unsaid_Notes(walked.notes_unsaid);
    run.files_total = walked.files_total;
    Count_Walked(1, walked.files, walked.files_total);
    Add_Bytes(run.grand_total, run.files_total);
    Count_Walked(walked.directories, walked.tree_files, walked.bytes);
    Add_Bytes(run.grand_total, walked.bytes);
    return walked.walked;
}

void Walk_Tree(Dir_Row row)
{
    const char* name = Dir_Row_Name(row);
    char path[path_capacity];
    if (full_path(path, name, sizeof path) != 0)
        End_Name_Too_Long(name);
    run.walk_total = 0;
    Walk_Dir(path);
    Add_Bytes(run.grand_total, run.walk_total);
    Set_Dir_Row_Total(row, run.walk_total);
    // The next subdirectory's path is formed in the start directory.
    errno = 0;
    if (change_dir(run.start_dir.c_str()) != 0)
        End_Cannot_Enter(run.start_dir.c_str(), errno);
}

// Reads the start directory and walks every listed subdirectory, all at
// once where this build can, and one by one from the first it leaves.
void Process_Dirs()
{
    Trees_Walked walked = walk_trees(run.dir_list, Count_Progress);
    std::size_t done = 0;
    if (walked.listed)
        done = Take_Walked(walked);
    else
        Build_Dir_List();
    if (done == run.dir_list.rows)
        return;
    Dir_Cursor cursor = First_Dir_Row(run.dir_list);
    for (std::size_t skipped = 0; skipped < done; ++skipped)
        Next_Dir_Row(cursor);
    while (Dir_Row row = Next_Dir_Row(cursor))
        Walk_Tree(row);
}

// Memory that runs out ends the run, except in a thread of the walk in
// threads, which gives up its walk instead.
void Out_Of_Memory()
{
    give_up_walk_thread();
    End_Out_Of_Memory();
}

// The scan from start to end. Kept out of Kelvo_Main, since its frame holds
// the start directory's path and what the walk puts beside it: the help
// screen must need no more stack than the program's start.
[[gnu::noinline]] int Scan()
{
    std::set_new_handler(Out_Of_Memory);
    Start_Progress();
    char start[path_capacity];
    errno = 0;
    if (current_dir(start, sizeof start) != 0)
        End_Path_Error(nullptr, errno);  // no path to form the others from
    run.start_dir = start;
    Process_Dirs();
    change_dir(run.start_dir.c_str());
    End_Progress();
    Print_Report();
    return exit_done;
}

}  // namespace

int Kelvo_Main(int argc)
{
    if (argc > 1)
        Show_Help();
    return Scan();
}
