/*
 * Runs the program and hands its status to End_Run, which flushes and exits.
 */
#include "scan/exit.hpp"
#include "scan/scan.hpp"

int main(int argc, char**)
{
    End_Run(Kelvo_Main(argc));
}
