// The process-wide state of one run: written by the scanner, read by the
// report.
#pragma once

#include <cstdint>
#include <string>

// A count of bytes. Sixty-four bits, so that no real disk can wrap it.
using Byte_Total = std::uint64_t;

// One immediate subdirectory of the start directory.
struct Dir_Node {
    std::string name;
    Byte_Total total = 0;  // filled in once the subdirectory has been walked
    Dir_Node* next = nullptr;
};

struct Run_State {
    std::string start_dir;      // the current directory when the run began
    Byte_Total files_total = 0; // files lying directly in start_dir
    Byte_Total grand_total = 0; // files_total plus every subdirectory walked
    Byte_Total walk_total = 0;  // the subdirectory being walked now
    Dir_Node* dir_list = nullptr; // in the order the search delivered them
};

inline Run_State run;
