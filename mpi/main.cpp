// kelvo-mpi's start-up: every rank joins the job and tells rank 0 where it
// stands; where all stand in the same start directory, rank 0 runs the
// program as kelvo does, with its walk spread over the job (spread.hpp),
// and the others serve it. A job of one rank, or one asked for the help
// screen, is rank 0 alone.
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
#include <new>
#include <string>
#include <vector>

namespace {

// Whether a launcher started the process, as Open MPI's mpirun and PMIx
// launchers such as srun tell their ranks.
bool Launched()
{
    return std::getenv("OMPI_COMM_WORLD_SIZE") != nullptr || std::getenv("PMIX_RANK") != nullptr;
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
    if (Launched())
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
    End_Run(Kelvo_Main(argc));
}
