// kelvo-mpi's start-up: every rank joins the job and tells rank 0 where it
// stands; where all stand in the same start directory, rank 0 runs the
// program as kelvo does, with its walk spread over the job (spread.hpp),
// and the others serve it. A job of one rank, or one asked for the help
// screen, is rank 0 alone; a process no launcher started joins no job and
// is kelvo.
#include "fs/walk_trees.hpp"
#include "mpi/job.hpp"
#include "mpi/same_start.hpp"
#include "mpi/spread.hpp"
#include "mpi/wire.hpp"
#include "posix/stack.hpp"
#include "scan/exit.hpp"
#include "scan/scan.hpp"
#include "term/term.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// The help screen, kelvo-mpi's own: what it is, and how a job starts it.
constexpr char help_screen[] =
    "\t\t\t**KELVO-MPI**  Disk usage by directory, over an MPI job\n"
    "\t\t\t\tBytes of file data in and below here\n"
    "VERSION: " KELVO_VERSION "\n"
    "PURPOSE:\n"
    "\tkelvo-mpi prints what kelvo prints, with the walk spread over\n"
    "\tthe ranks of an MPI job, one or two on each of many hosts: for\n"
    "\ta tree on a parallel or network file system, where one client\n"
    "\tgets only so many answers a second whatever its threads.\n"
    "TO USE:\n"
    "\tkelvo-mpi requires no parameters.  Start it from the directory,\n"
    "\tthe same path on every host:\n"
    "\t\tmpirun --bind-to none kelvo-mpi\n"
    "\t\tsrun --mpi=pmix kelvo-mpi\n"
    "\tWith one rank, or started without a launcher, it is kelvo.\n"
    "\tSee kelvo-mpi(1).\n";

enum Start { started_alone, started_by_launcher, started_without_pmix };

// How the process was started: by a launcher Open MPI joins, as mpirun and
// PMIx launchers such as srun --mpi=pmix tell their ranks; as one task of
// several by srun without PMIx, whose job Open MPI cannot join; or alone,
// where MPI's start (a session directory, a daemon) would only cost time.
Start How_Started()
{
    if (std::getenv("OMPI_COMM_WORLD_SIZE") != nullptr || std::getenv("PMIX_RANK") != nullptr)
        return started_by_launcher;
    const char* tasks = std::getenv("SLURM_STEP_NUM_TASKS");
    if (tasks != nullptr && std::strtol(tasks, nullptr, 10) > 1)
        return started_without_pmix;
    return started_alone;
}

// srun's tasks without PMIx: task 0 says how to start them, and all end.
[[noreturn]] void End_Without_Pmix()
{
    const char* task = std::getenv("SLURM_PROCID");
    if (task != nullptr && std::strcmp(task, "0") == 0)
        std::fputs(no_pmix_message, stderr);
    std::exit(exit_incomplete);
}

[[noreturn]] void Show_Help()
{
    std::fputs(help_screen, stdout);
    End_Run(exit_done);
}

// Memory that runs out ends the run, but in a thread of the walk, which
// gives up its walk; a rank that serves the walk then ends the run as well
// (spread.cpp).
void Out_Of_Memory()
{
    give_up_walk_thread();
    End_Out_Of_Memory();
}

// Tells every other rank whether it walks, and the bounds it goes by.
void Tell_Ranks(bool walk)
{
    for (int rank = 1; rank < Job_Size(); ++rank)
        Post(rank, tag_go, Encode(Go{walk, Bounds()}));
}

// Rank 0: where every other rank stands, each as it told, waiting for a
// rank no longer than the answer bound past the time rank 0 took to read
// its own start directory, which the others read as well.
std::vector<Start_Facts> Where_Ranks_Stand(double reading)
{
    std::vector<Start_Facts> facts(static_cast<std::size_t>(Job_Size()));
    std::vector<bool> told(facts.size());
    int waiting = Job_Size() - 1;
    double beaten = Job_Clock();
    while (waiting > 0) {
        Message message;
        if (Receive(message)) {
            if (message.tag == tag_start && !told[message.from]) {
                facts[message.from] = Take<Start_Facts>(message);
                told[message.from] = true;
                --waiting;
            }
            continue;
        }
        double now = Job_Clock();
        for (int rank = 1; rank < Job_Size(); ++rank)
            if (!told[rank])
                Check_Answer(rank, reading);
        if (now - beaten >= beat_seconds) {
            for (int rank = 1; rank < Job_Size(); ++rank)
                Post(rank, tag_ping, {});
            beaten = now;
        }
        Pause();
    }
    return facts;
}

// Rank 0: whether the walk is to be spread; where a rank stands elsewhere,
// or the bounds set are not as they are written, the run ends here. Where
// rank 0 cannot read its own start directory, the run is its alone, and
// ends as kelvo's would.
bool Lead_Start(bool bounds_read)
{
    double began = Job_Clock();
    Start_Facts own = Read_Start();
    std::vector<Start_Facts> facts = Where_Ranks_Stand(Job_Clock() - began);
    std::string difference = bounds_read ? "" : bad_bounds_message;
    for (int rank = 1; own.error == 0 && difference.empty() && rank < Job_Size(); ++rank)
        difference = Start_Difference(rank, own, facts[rank]);
    bool walk = own.error == 0 && difference.empty();
    Tell_Ranks(walk);
    if (!difference.empty()) {
        Leave_Job();
        std::fputs(difference.c_str(), stderr);
        End_Run(exit_incomplete);
    }
    return walk;
}

// Any other rank: tells rank 0 where it stands; whether it walks.
bool Follow_Start()
{
    Post(0, tag_start, Encode(Read_Start()));
    for (;;) {
        Message message;
        if (!Receive(message)) {
            Check_Answer(0);
            Pause();
            continue;
        }
        if (message.tag == tag_go) {
            Go go = Take<Go>(message);
            Set_Bounds(go.bounds);
            return go.walk;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Prepare_Stack(argc);
    std::set_new_handler(Out_Of_Memory);
    Start start = How_Started();
    if (start == started_without_pmix)
        End_Without_Pmix();
    if (start == started_alone) {
        if (argc > 1)
            Show_Help();
        End_Run(Kelvo_Main(argc));
    }
    take_no_stream_for_terminal();
    Join_Job(&argc, &argv);
    // Until rank 0 tells its own, every rank goes by those it was given.
    Job_Bounds bounds;
    bool bounds_read = Read_Bounds(std::getenv(bounds_variable), bounds);
    Set_Bounds(bounds);
    bool alone = Job_Size() == 1 || argc > 1;
    if (Job_Rank() != 0) {
        if (!alone && Follow_Start())
            Serve_Job();
        else
            Leave_Job();
        return exit_done;
    }
    if (!alone && Lead_Start(bounds_read))
        Spread_Over_Job();  // whose walk leaves the job once it is done
    else
        Leave_Job();
    if (argc > 1)
        Show_Help();
    End_Run(Kelvo_Main(argc));
}
