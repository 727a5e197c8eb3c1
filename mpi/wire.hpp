// What the ranks tell one another, as bytes: numbers of 64 bits and
// strings with their length, in the order written. Every rank is the same
// program on the same kind of machine, so the bytes are the machine's own.
// Each type here is what one or more tags carry (job.hpp); a decode takes
// every byte or fails, so that a message cut short or of another kind is
// never taken for zeros.
#pragma once

#include "fs/walk_shared.hpp"
#include "mpi/job.hpp"

#include <cstdint>
#include <string>
#include <vector>

// Where a rank stands: its start directory's path, and of its entries (dot
// names aside) how many there are and digests, each the same in any order,
// of their names, of their names with what the walk would take of them
// (directory or not, size), and of their names with their inode numbers.
struct Start_Facts {
    int error = 0;  // non-zero (the system's reason) where it could not be read
    std::string path;
    std::uint64_t entries = 0;
    std::uint64_t names = 0;
    std::uint64_t contents = 0;
    std::uint64_t inodes = 0;
};

// Rank 0's word to a rank before the walk.
struct Go {
    bool walk = false;
    Job_Bounds bounds;
};

// A rank's load as it tells rank 0, with the work messages it has taken.
struct Rank_Load {
    Shared_Load load;
    std::uint64_t work_taken = 0;
};

// What a rank found, as it tells rank 0: of its notes the first note_limit
// in the order of the walk one directory at a time, which are the most any
// of them can add to what kelvo writes of the job's notes, and of the rest
// how many lie in each tree, which kelvo counts where the tree stays
// walked.
struct Notes_Cut {
    std::uint64_t position;  // of the tree
    std::uint64_t count;
};
struct Rank_Found {
    Walk_Found found;
    std::vector<Notes_Cut> cut;
};

// A number, for tags that carry one.
struct Number {
    std::uint64_t value = 0;
};

Bytes Encode(const Start_Facts& facts);
Bytes Encode(const Go& go);
Bytes Encode(const Rank_Load& load);
Bytes Encode(const std::vector<Shared_Dir>& dirs);
Bytes Encode(const Number& number);
// Keeps the first note_limit notes of found, in order, and counts the rest.
Bytes Encode(const Walk_Found& found);

bool Decode(const Bytes& bytes, Start_Facts& facts);
bool Decode(const Bytes& bytes, Go& go);
bool Decode(const Bytes& bytes, Rank_Load& load);
bool Decode(const Bytes& bytes, std::vector<Shared_Dir>& dirs);
bool Decode(const Bytes& bytes, Number& number);
bool Decode(const Bytes& bytes, Rank_Found& found);

// What message carries, as its tag says; one that does not decode so ends
// the job.
template <typename Type>
Type Take(const Message& message)
{
    Type value{};
    if (!Decode(message.bytes, value))
        End_Unreadable(message);
    return value;
}
