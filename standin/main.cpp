// kelvo-dos and kelvo2 on the stand-in platform: VOLUME [ARG...]. Builds the
// in-memory volume that the file VOLUME describes, gives standard output and
// standard error the text behaviour of DOS and OS/2, and runs the program
// with the arguments that follow, as if it had been started on that volume.
#include "scan/exit.hpp"
#include "scan/scan.hpp"
#include "standin/standin.hpp"

#include <cstdio>

namespace {

constexpr int exit_no_volume = 64;  // none of the program's own statuses

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s VOLUME [ARG...]\n", argv[0]);
        return exit_no_volume;
    }
    if (Load_Volume(argv[1]) != 0 || Use_Text_Streams() != 0)
        return exit_no_volume;
    Start_Memory_Limit();
    End_Run(Kelvo_Main(argc - 1));
}
