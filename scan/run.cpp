// The run from start to end: help or scan; within the scan, the start
// directory's files, the list of its subdirectories, their walks, the
// return to the start directory and the report.
#include "fs/fs.hpp"
#include "report/report.hpp"
#include "scan/exit.hpp"
#include "scan/run_state.hpp"
#include "scan/scan.hpp"

#include <cstdio>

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

// Sums the entries lying directly in the current directory: files of every
// kind, but no directories.
Byte_Total Total_Files()
{
    Byte_Total total = 0;
    Dir_Entry entry{};
    if (find_first("*.*", attr_hidden | attr_system, &entry) != 0)
        return 0;
    do {
        if (!Is_Dot_Name(entry.name))
            total += entry.size;
    } while (find_next(&entry) == 0);
    find_close(&entry);
    return total;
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

// Lists the subdirectories of the current directory in search order.
void Build_Dir_List()
{
    Dir_Node* tail = nullptr;
    Dir_Entry entry{};
    if (find_first("*.*", attr_directory, &entry) != 0)
        return;
    do {
        if (Is_Subdirectory(entry.attrib) && !Is_Dot_Name(entry.name))
            Append_Dir_Node(tail, entry.name);
    } while (find_next(&entry) == 0);
    find_close(&entry);
}

void Process_Dirs()
{
    char path[path_capacity];
    for (Dir_Node* node = run.dir_list; node != nullptr; node = node->next) {
        if (full_path(path, node->name.c_str(), sizeof path) != 0)
            End_Path_Error();
        run.walk_total = 0;
        Walk_Dir(path);
        run.grand_total += run.walk_total;
        node->total = run.walk_total;
        change_dir(run.start_dir.c_str());
    }
}

}  // namespace

int Kelvo_Main(int argc)
{
    if (argc > 1)
        Show_Help();
    char start[path_capacity] = "";
    current_dir(start, sizeof start);
    run.start_dir = start;
    run.files_total = Total_Files();
    run.grand_total += run.files_total;
    Build_Dir_List();
    Process_Dirs();
    change_dir(run.start_dir.c_str());
    Print_Report();
    return exit_done;
}
