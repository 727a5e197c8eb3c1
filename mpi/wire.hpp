// What the ranks tell one another, as bytes: numbers of 64 bits and
// strings with their length, in the order written. Every rank is the same
// program on the same kind of machine, so the bytes are the machine's own.
#pragma once

#include "fs/walk_shared.hpp"
#include "mpi/job.hpp"

#include <cstdint>
#include <string>
#include <vector>

// Where a rank stands: its start directory's path, and of its entries (dot
// names aside) how many there are and a digest of their names in any order.
struct Start_Facts {
    int error = 0;  // non-zero (the system's reason) where it could not be read
    std::string path;
    std::uint64_t entries = 0;
    std::uint64_t digest = 0;
};

// A rank's load as it tells rank 0, with the work messages it has taken.
struct Rank_Load {
    Shared_Load load;
    std::uint64_t work_taken = 0;
};

Bytes Encode(const Start_Facts& facts);
Start_Facts Decode_Start(const Bytes& bytes);

Bytes Encode(const Rank_Load& load);
Rank_Load Decode_Load(const Bytes& bytes);

Bytes Encode(const std::vector<Shared_Dir>& dirs);
std::vector<Shared_Dir> Decode_Dirs(const Bytes& bytes);

Bytes Encode(const Walk_Found& found);
Walk_Found Decode_Found(const Bytes& bytes);

Bytes Encode_Number(std::uint64_t number);
std::uint64_t Decode_Number(const Bytes& bytes);
