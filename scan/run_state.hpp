// The process-wide state of one run: written by the scanner, read by the
// report.
#pragma once

#include "fs/dir_list.hpp"

#include <cstdint>
#include <string>

// A count of bytes. Sixty-four bits, so that no real disk can wrap it.
using Byte_Total = std::uint64_t;

struct Run_State {
    std::string start_dir;      // the current directory when the run began
    Byte_Total files_total = 0; // files lying directly in start_dir
    Byte_Total grand_total = 0; // files_total plus every subdirectory walked
    Byte_Total walk_total = 0;  // the subdirectory being walked now
    Dir_List dir_list;          // each row's total filled in once walked
};

inline Run_State run;
