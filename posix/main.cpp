// kelvo's start-up on POSIX systems: room on the stack for the deepest walk
// the path limit allows, then the run.
#include "fs/fs.hpp"
#include "scan/exit.hpp"
#include "scan/scan.hpp"

#include <sys/resource.h>

namespace {

// The walk keeps a search record and two frames a level, and the deepest
// walk has a level for every two bytes of path: one-letter names, a slash
// each. Twice that, for the sanitizer builds' larger frames, and a mebibyte
// for everything else.
constexpr rlim_t frame_allowance = 256;
constexpr rlim_t stack_needed = 2 * (path_capacity / 2) * (sizeof(Dir_Entry) + frame_allowance) + (1 << 20);

// Raises the soft stack limit to what the walk needs; false when the hard
// limit forbids it.
bool Make_Room_On_Stack()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= stack_needed)
        return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < stack_needed)
        return false;
    limit.rlim_cur = stack_needed;
    return setrlimit(RLIMIT_STACK, &limit) == 0;
}

}  // namespace

int main(int argc, char**)
{
    if (argc == 1 && !Make_Room_On_Stack())
        End_Stack_Too_Small();
    End_Run(Kelvo_Main(argc));
}
