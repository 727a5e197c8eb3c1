// Whether the ranks of a job stand in the same start directory: the same
// path, and the same entries in it, each with the same type, size and inode
// number, which tells two clients of one shared file system from two file
// systems that only look alike, or from a copy. Below the start directory
// nothing is compared.
#pragma once

#include "mpi/wire.hpp"

#include <string>

// Where this rank stands, read with the walk's own reader.
Start_Facts Read_Start();

// The line that says how rank stands elsewhere than rank 0, which stands
// where lead tells; empty where it stands in the same place.
std::string Start_Difference(int rank, const Start_Facts& lead, const Start_Facts& other);
