#!/bin/sh
# One client of bench/mpi.sh: PROGRAM started in START, in the mount
# namespace that NAMESPACES/clientN keeps, N being the rank mpirun gave it
# (0 for a program it did not start).
#
#   mpi_client.sh NAMESPACES START PROGRAM
#
# nsenter's own --wd would leave the directory below the mount.
exec nsenter --mount="$1/client${OMPI_COMM_WORLD_RANK:-0}" sh -c 'cd "$1" && exec "$2"' sh "$2" "$3"
