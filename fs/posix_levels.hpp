// The directory levels both POSIX bindings walk by, and the file-system
// services built on them: the kept path, change_dir's cases, giving
// descriptors back and taking them up again.
//
// The walk moves through the tree one component at a time: a child is
// opened by its name in the directory it is entered from, never by its full
// path, and every directory on the way down keeps a descriptor for the
// return to it. So no lookup resolves more than one name, a link put in
// place of any directory on the way is never followed, and a level costs
// the same at any depth. When the descriptor limit runs out, the shallowest
// levels give theirs back, remembering which directory each was and where
// its search stood, and take a fresh one by ".." when the walk returns to
// them, checked to be the same directory.
//
// A binding supplies how a level is entered and how its search is put
// aside and taken up (the hooks below), and the searches themselves.
#pragma once

#include "fs/dir_access.hpp"
#include "fs/fs.hpp"
#include "fs/walk_rules.hpp"

#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <sys/types.h>
#include <vector>


// One directory on the way from the base (the start directory, or the one
// an absolute path entered) down to the current directory.
struct Level {
    int fd = -1;            // -1 while given back, or entered without one
    Dir_Access access = access_read;
    bool known = false;     // dev and ino tell which directory it is
    dev_t dev = 0;
    ino_t ino = 0;
    std::size_t cwd_length = 0;  // the length of the kept path here
    // The binding's search in it: whether one has read from it, and where it
    // stood when the level gave back its descriptor.
    bool reading = false;
    std::uint64_t position = 0;
    DIR* stream = nullptr;  // the portable binding reads through a stream
};

// levels.back() is the current directory; empty while it is unknown. Never
// destroyed, so that what it holds stays reachable when a run ends from
// inside the walk.
inline std::vector<Level>& levels = *new std::vector<Level>;

// Learns the current directory's path and opens it as the base, once;
// false when it cannot be known.
bool Know_Cwd();

// The descriptor the current directory's entries are looked up in.
int Current_Fd();

// Whether name is a child's, not ".", ".." or a path.
bool Is_Child_Name(const char* name);

// Whether a name of name_length bytes fits a search record.
inline bool Name_Fits(std::size_t name_length)
{
    return name_length < name_capacity;
}

// An entry whose name does not fit a search record (a FUSE file system may
// give up to 4,095 bytes) is still delivered: a file with its size and its
// name cut short, a directory, which could not be entered by that name, as
// an entry that cannot be examined. Applies that to the entry's attrib and
// error; returns the length its name is delivered with.
inline std::size_t Fit_Name(std::size_t name_length, unsigned char& attrib, int& error)
{
    if (Name_Fits(name_length))
        return name_length;
    if ((attrib & attr_directory) != 0) {
        attrib = 0;
        error = ENAMETOOLONG;
    }
    return name_capacity - 1;
}

// Fills record with an examined entry, error its reason where it could not
// be examined, and a name that does not fit as said above.
void Deliver(Dir_Entry* record, const char* name, unsigned char attrib, std::uint64_t size, int error);

// Opens name in dir_fd, giving back descriptors while the limit stops it.
int Open_At(int dir_fd, const char* name, int flags);

// Whether a failed open may be tried again: the descriptor limit stopped it
// and some were given back.
bool Retry_After_Give_Back(int fd);

// The hooks, one definition in each binding.

// Opens the directory name in dir_fd (a child, "..", "." or an absolute
// path) to make it the current one: never through a link in its place, and
// only when it may be searched; a child that is the root of a kernel
// interface file system is entered without that check, for access_none.
// Fills level's fd and access, or, where it was entered without a
// descriptor, its dev and ino. false with errno set.
bool Open_Level(int dir_fd, const char* name, Level& level);

// Makes level, which keeps a descriptor, the current directory again.
bool Return_To(const Level& level);

// Puts aside the search reading level before it gives back its descriptor
// (false when where it stands cannot be known), and takes it up again where
// it stood once the descriptor is back.
bool Suspend_Search(Level& level);
bool Resume_Search(Level& level);

// Releases what the search reading level holds.
void Close_Search(Level& level);

// Fills record from its search's next entry that the mask lets through;
// non-zero at the end, with errno 0, or on a read error.
int Deliver_Next(Dir_Entry* record);

// For find_first, once the search is open: delivers its first entry, or
// closes the search again, errno kept, where there is none.
int Deliver_First(Dir_Entry* record);
