#include "scan/exit.hpp"

#include "report/report.hpp"
#include "scan/notice.hpp"
#include "scan/run_state.hpp"
#include "term/term.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Whether everything written to standard output reached it. Leaves errno at
// the reason when it did not.
bool Output_Delivered()
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    if (errno == 0)
        errno = EIO;  // an earlier write failed and its reason is gone
    return false;
}

// A report, help screen or empty-result message that never arrived is a
// failed run, and so is one whose note of what it left out never arrived.
// A scan that already failed keeps its own status, which tells more than
// the lost message.
int Status_After_Write_Error(int status)
{
    return status == exit_path_error || status == exit_cannot_enter ? status : exit_incomplete;
}

}  // namespace

void End_Run(int status)
{
    End_Progress();
    int lost = Output_Delivered() ? lost_error_line() : errno;
    if (lost != 0) {
        // Where standard error took nothing, this line is lost too; the
        // status still tells.
        std::fprintf(stderr, write_error_format, std::strerror(lost));
        status = Status_After_Write_Error(status);
    }
    std::exit(status);
}

void Print_Report()
{
    if (run.grand_total == 0) {
        Print_No_Usage(run.start_dir);
        End_Run(exit_no_usage);
    }
    Print_Table_Head(run.start_dir, run.files_total, run.grand_total);
    Dir_Cursor cursor = First_Dir_Row(run.dir_list);
    std::string name;  // one for every row: the table takes no memory past the longest name
    while (const char* row = Next_Dir_Row(cursor)) {
        name.assign(Dir_Row_Name(row));
        Print_Table_Row(name, Dir_Row_Total(row), run.grand_total);
    }
    Print_Table_End(run.grand_total);
    Tell_Summary();
}

void End_Path_Error(const char* path, int error)
{
    End_Progress();
    std::fputs(path_error_message, stderr);
    Tell_Path_Error(path, error);
    End_Run(exit_path_error);
}

void End_Cannot_Enter(const char* path, int error)
{
    End_Progress();
    std::fputs(cannot_enter_message, stdout);
    Tell_Cannot_Enter(path, error);
    End_Run(exit_cannot_enter);
}

void End_Total_Too_Large()
{
    End_Progress();
    std::fputs(too_large_message, stderr);
    End_Run(exit_incomplete);
}

void End_Stack_Too_Small()
{
    End_Progress();
    std::fputs(stack_too_small_message, stderr);
    End_Run(exit_incomplete);
}

void End_Out_Of_Memory()
{
    erase_progress_now();
    std::fputs(out_of_memory_message, stderr);
    std::_Exit(exit_incomplete);
}
