// A rank that sends rank 0 one message of its own making and then waits to
// be ended: the tag and the number of bytes (zeros) from the command line.
// Usage: mpirun ... kelvo-mpi : -np 1 rogue_rank TAG BYTES
#include <mpi.h>

#include <cstdlib>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    if (argc != 3)
        MPI_Abort(MPI_COMM_WORLD, 2);
    std::vector<char> bytes(std::strtoul(argv[2], nullptr, 10));
    MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, 0, std::atoi(argv[1]), MPI_COMM_WORLD);
    for (;;)
        sleep(1);
}
