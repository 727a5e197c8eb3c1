#include "scan/exit.hpp"

#include <cstdio>
#include <cstdlib>

void End_Run(int status)
{
    std::fflush(stdout);
    std::exit(status);
}

void End_Path_Error()
{
    std::fputs(path_error_message, stderr);
    End_Run(exit_path_error);
}

void End_Cannot_Enter()
{
    std::fputs(cannot_enter_message, stdout);
    End_Run(exit_cannot_enter);
}
