// The job on MPI's point-to-point messages: every send is non-blocking and
// kept until it completes, so that two ranks sending to each other at once
// never wait on one another.
#include "mpi/job.hpp"

#include "report/messages.hpp"
#include "scan/exit.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <list>
#include <mpi.h>
#include <unistd.h>

namespace {

int rank = 0;
int size = 1;
Job_Bounds bounds;

// When each rank was last heard from, and when this one last looked.
std::vector<double> heard;
double looked = 0;

struct Sending {
    MPI_Request request;
    Bytes bytes;
};
// A list, because MPI holds each element's buffer and Complete_Sends its request until the send is
// done: adding or erasing others moves neither.
std::list<Sending> sending;

// How long the launcher may take to end every rank once one has ended the
// job.
constexpr double end_seconds = 2;

// Rank 0 that ends the job itself says why, and nothing more.
volatile std::sig_atomic_t aborting = 0;

// Runs as a signal handler, so it keeps to write and _exit, which are async-signal-safe, and
// leaves stdio and MPI alone.
void On_Stop(int)
{
    if (rank == 0 && aborting == 0) {
        ssize_t written = write(STDERR_FILENO, job_stopped_message, std::strlen(job_stopped_message));
        static_cast<void>(written);
    }
    _exit(exit_incomplete);
}

void Catch_Stop(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

void Complete_Sends()
{
    for (auto at = sending.begin(); at != sending.end();) {
        int done = 0;
        MPI_Test(&at->request, &done, MPI_STATUS_IGNORE);
        at = done ? sending.erase(at) : std::next(at);
    }
}

bool Carries_Nothing(int tag)
{
    return tag == tag_ping || tag == tag_end;
}

}  // namespace

// Asks for MPI_THREAD_FUNNELED, under which only the thread that calls this may make MPI calls
// afterwards.
void Join_Job(int* argc, char*** argv)
{
    int provided = 0;
    if (MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) {
        std::fputs(no_mpi_message, stderr);
        std::exit(exit_incomplete);
    }
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    looked = Job_Clock();
    // A rank that never speaks is timed from here, not from zero.
    heard.assign(static_cast<std::size_t>(size), looked);
    if (size > 1)
        Catch_Stop(On_Stop);
}

const Job_Bounds& Bounds()
{
    return bounds;
}

void Set_Bounds(const Job_Bounds& set)
{
    bounds = set;
}

int Job_Rank()
{
    return rank;
}

int Job_Size()
{
    return size;
}

double Job_Clock()
{
    return MPI_Wtime();
}

void Post(int to, Tag tag, Bytes bytes)
{
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        char line[sizeof too_long_message_format + 64];
        std::snprintf(line, sizeof line, too_long_message_format, rank, bytes.size());
        Abort_Job(line);
    }
    sending.push_back({MPI_REQUEST_NULL, std::move(bytes)});
    Sending& send = sending.back();
    MPI_Isend(send.bytes.data(), static_cast<int>(send.bytes.size()), MPI_BYTE, to, tag, MPI_COMM_WORLD,
              &send.request);
}

bool Receive(Message& message)
{
    double now = Job_Clock();
    if (now - looked > bounds.answer / 2.0)
        heard.assign(heard.size(), now);
    looked = now;
    Complete_Sends();
    int arrived = 0;
    MPI_Status status;
    MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &status);
    if (!arrived)
        return false;
    int count = 0;
    MPI_Get_count(&status, MPI_BYTE, &count);
    message.from = status.MPI_SOURCE;
    message.tag = status.MPI_TAG;
    message.bytes.resize(static_cast<std::size_t>(count));
    MPI_Recv(message.bytes.data(), count, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
             MPI_STATUS_IGNORE);
    if (message.tag < tag_start || message.tag >= tag_past || (Carries_Nothing(message.tag) && count > 0))
        End_Unreadable(message);
    heard[message.from] = now;
    return true;
}

void End_Unreadable(const Message& message)
{
    char line[sizeof unreadable_message_format + 64];
    std::snprintf(line, sizeof line, unreadable_message_format, message.from, message.tag, message.bytes.size());
    Abort_Job(line);
}

void Pause()
{
    usleep(1000);
}

void Leave_Job()
{
    // The buffers must outlive their sends, so each is waited for before the list is cleared and
    // MPI finalized.
    for (Sending& send : sending)
        MPI_Wait(&send.request, MPI_STATUS_IGNORE);
    sending.clear();
    MPI_Finalize();
    Catch_Stop(SIG_DFL);
}

void Check_Answer(int silent, double grace)
{
    double now = Job_Clock();
    // Every other rank finds rank 0 silent at about the same time: the
    // lowest left says so, and its end reaches the others before their
    // turn comes.
    if (silent == 0)
        grace += (rank - 1) * end_seconds;
    // Held up since it last looked, this rank has not heard what came.
    if (now - looked > bounds.answer / 2.0 || now - heard[silent] <= bounds.answer + grace)
        return;
    char line[sizeof no_answer_format + 32];
    std::snprintf(line, sizeof line, no_answer_format, silent, bounds.answer);
    Abort_Job(line);
}

void Abort_Job(const std::string& line)
{
    // Set before MPI_Abort, which may bring a stop signal to this rank too: On_Stop then adds no
    // second message.
    aborting = 1;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    MPI_Abort(MPI_COMM_WORLD, exit_incomplete);
    std::_Exit(exit_incomplete);
}
