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
#include <new>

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

void Append_Dir_Node(Dir_Node*& tail, const char* name)
{
    Dir_Node* node = new Dir_Node{name};
    if (run.dir_list == nullptr)
        run.dir_list = node;
    else
        tail->next = node;
    tail = node;
}

// Reads the current directory once, with the walk's mask: every entry that
// is not a directory adds its size to files_total, hidden and system files
// included, and every subdirectory is listed in search order. A hidden or
// system directory is in neither.
void Build_Dir_List()
{
    Dir_Node* tail = nullptr;
    Dir_Entry entry{};
    std::uint64_t files = 0;
    if (Open_Search(run.start_dir.c_str(), entry)) {
        do {
            if (Is_Dot_Name(entry.name))
                continue;
            if (entry.error != 0) {
                Note_Entry(entry.name, entry.error);
            } else if (Is_Subdirectory(entry.attrib)) {
                Append_Dir_Node(tail, entry.name);
            } else if ((entry.attrib & attr_directory) == 0) {
                Add_Bytes(run.files_total, entry.size);
                ++files;
            }
        } while (Next_Entry(entry));
        Close_Search(run.start_dir.c_str(), entry);
    }
    Count_Directory(files, run.files_total);
}

// Walks the trees from list on all at once where this build can, up to
// the first it leaves to the walk one by one, which it returns. Their
// totals add up as that walk's would, in the same order.
Dir_Node* Walk_At_Once(Dir_Node* list)
{
    Dir_Node* rest = walk_trees(list);
    for (const Dir_Node* node = list; node != rest; node = node->next)
        Add_Bytes(run.grand_total, node->total);
    return rest;
}

void Walk_Tree(Dir_Node* node)
{
    char path[path_capacity];
    if (full_path(path, node->name.c_str(), sizeof path) != 0)
        End_Name_Too_Long(node->name.c_str());
    run.walk_total = 0;
    Walk_Dir(path);
    Add_Bytes(run.grand_total, run.walk_total);
    node->total = run.walk_total;
    // The next subdirectory's path is formed in the start directory.
    errno = 0;
    if (change_dir(run.start_dir.c_str()) != 0)
        End_Cannot_Enter(run.start_dir.c_str(), errno);
}

// Walks every listed subdirectory, all at once where this build can, and
// one by one from the first it leaves.
void Process_Dirs()
{
    for (Dir_Node* rest = Walk_At_Once(run.dir_list); rest != nullptr; rest = rest->next)
        Walk_Tree(rest);
}

}  // namespace

int Kelvo_Main(int argc)
{
    if (argc > 1)
        Show_Help();
    std::set_new_handler(End_Out_Of_Memory);
    Start_Progress();
    char start[path_capacity];
    errno = 0;
    if (current_dir(start, sizeof start) != 0)
        End_Path_Error(nullptr, errno);  // no path to form the others from
    run.start_dir = start;
    Build_Dir_List();
    Add_Bytes(run.grand_total, run.files_total);
    Process_Dirs();
    change_dir(run.start_dir.c_str());
    End_Progress();
    Print_Report();
    return exit_done;
}
