// Room on the stack for the deepest walk the path limit allows, and the end
// of the run where the stack cannot grow.
#include "posix/stack.hpp"

#include "fs/fs.hpp"
#include "scan/exit.hpp"

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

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

// Where the stack could not grow, for its limit or because the address
// space is used up, the run ends as a stack limit too small does, not by
// the signal. Any other fault goes to the handler there was before. The
// signal that another process sent (kill, sigqueue, tgkill: si_code 0 or
// less) tells of no fault, and ends the run as it ends any program.
const char* stack_top = nullptr;
struct sigaction fault_action_before;
alignas(16) char fault_stack[64 * 1024];

bool On_Stack(const char* address)
{
    return address <= stack_top && static_cast<rlim_t>(stack_top - address) <= stack_needed + (1 << 20);
}

void On_Fault(int signal, siginfo_t* info, void*)
{
    if (info->si_code <= 0) {
        // Sent again, held until the handler returns, then taken by the
        // default action.
        std::signal(signal, SIG_DFL);
        raise(signal);
        return;
    }
    if (On_Stack(static_cast<const char*>(info->si_addr))) {
        ssize_t written = write(STDERR_FILENO, stack_too_small_message, std::strlen(stack_too_small_message));
        static_cast<void>(written);
        _exit(exit_incomplete);
    }
    sigaction(SIGSEGV, &fault_action_before, nullptr);  // the fault comes again, there
}

void Catch_Stack_Exhaustion()
{
    char here;
    stack_top = &here;
    stack_t alternate = {};
    alternate.ss_sp = fault_stack;
    alternate.ss_size = sizeof fault_stack;
    if (sigaltstack(&alternate, nullptr) != 0)
        return;
    struct sigaction action = {};
    action.sa_sigaction = On_Fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(SIGSEGV, &action, &fault_action_before);
}

}  // namespace

void Prepare_Stack(int argc)
{
    if (argc == 1 && !Make_Room_On_Stack())
        End_Stack_Too_Small();
    Catch_Stack_Exhaustion();
}
