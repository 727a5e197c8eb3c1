// slowfs: a read-only passthrough of a directory that waits a given number
// of microseconds in each lookup, getattr, opendir and readdir request, as a
// network share waits on its server. It serves as many requests at once as
// its callers make, so a walk that keeps many in flight gains from them.
//
//   slowfs MICROSECONDS SOURCE MOUNTPOINT [-f] [-o OPTION,...]
//
// It returns once the mount is in place (with -f it stays in the
// foreground) and ends when unmounted (fusermount3 -u MOUNTPOINT); at the
// end it prints to standard error how many requests it served and how many
// were in flight at most. Names are passed to the source by path, so a path
// longer than PATH_MAX below the source cannot be served.
#include "tests/fuse/serve.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <limits.h>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// How long the kernel may keep a name or attributes without asking again,
// as a share that caches them for a second does.
constexpr double cache_seconds = 1.0;

// A node the kernel holds: the path it stands for and the references the
// kernel has taken by lookups and not yet given back by forget.
struct Node {
    std::string path;
    uint64_t lookups = 0;
};

struct Listed {
    std::string name;
    ino_t ino;
    unsigned char type;
};

enum Kind { lookup_kind, getattr_kind, opendir_kind, readdir_kind, kinds };
const char *const kind_names[kinds] = {"lookup", "getattr", "opendir", "readdir"};

struct Served {
    std::chrono::microseconds delay{0};
    std::mutex lock;  // guards the two maps
    std::unordered_map<fuse_ino_t, Node> nodes;
    std::unordered_map<std::string, fuse_ino_t> node_of_path;
    fuse_ino_t next_node = FUSE_ROOT_ID + 1;
    std::atomic<uint64_t> requests[kinds] = {};
    std::atomic<unsigned> in_flight = 0, most_in_flight = 0;
} served;

// One request that waits: counted while it waits and is answered.
struct Request {
    explicit Request(Kind kind) {
        served.requests[kind]++;
        unsigned now = ++served.in_flight;
        unsigned most = served.most_in_flight;
        while (now > most && !served.most_in_flight.compare_exchange_weak(most, now)) {
        }
        std::this_thread::sleep_for(served.delay);
    }
    ~Request() { served.in_flight--; }
};

std::string Path_Of(fuse_ino_t ino) {
    std::lock_guard<std::mutex> hold(served.lock);
    return served.nodes.at(ino).path;
}

// The node for path, taken once more by the kernel. The same path keeps its
// node, or the kernel would take the name as changed and look it up again.
fuse_ino_t Take_Node(const std::string &path) {
    std::lock_guard<std::mutex> hold(served.lock);
    auto [found, added] = served.node_of_path.try_emplace(path, served.next_node);
    if (added) {
        served.nodes[served.next_node++].path = path;
    }
    served.nodes[found->second].lookups++;
    return found->second;
}

void Give_Back(fuse_ino_t ino, uint64_t count) {
    std::lock_guard<std::mutex> hold(served.lock);
    auto node = served.nodes.find(ino);
    if (ino != FUSE_ROOT_ID && node != served.nodes.end() &&
        (node->second.lookups -= count) == 0) {
        served.node_of_path.erase(node->second.path);
        served.nodes.erase(node);
    }
}

void Forget(fuse_req_t req, fuse_ino_t ino, uint64_t count) {
    Give_Back(ino, count);
    fuse_reply_none(req);
}

void Init(void *, fuse_conn_info *conn) {
    // Plain readdir only, so that every name a walk examines costs a lookup;
    // lookups in one directory in parallel, as a share answers them.
    conn->want &= ~(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
    conn->want |= conn->capable & FUSE_CAP_PARALLEL_DIROPS;
}

void Lookup(fuse_req_t req, fuse_ino_t parent, const char *name) {
    Request request(lookup_kind);
    std::string path = Path_Of(parent) + "/" + name;
    fuse_entry_param entry{};
    if (lstat(path.c_str(), &entry.attr) != 0) {
        fuse_reply_err(req, errno);
        return;
    }
    entry.ino = Take_Node(path);
    entry.attr_timeout = entry.entry_timeout = cache_seconds;
    if (fuse_reply_entry(req, &entry) != 0) {
        Give_Back(entry.ino, 1);
    }
}

void Getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info *) {
    Request request(getattr_kind);
    struct stat info;
    if (lstat(Path_Of(ino).c_str(), &info) != 0) {
        fuse_reply_err(req, errno);
        return;
    }
    fuse_reply_attr(req, &info, cache_seconds);
}

// Not waited on: no walk this file system is for reads a link.
void Readlink(fuse_req_t req, fuse_ino_t ino) {
    char target[PATH_MAX];
    ssize_t length = readlink(Path_Of(ino).c_str(), target, sizeof target - 1);
    if (length < 0) {
        fuse_reply_err(req, errno);
        return;
    }
    target[length] = '\0';
    fuse_reply_readlink(req, target);
}

// The whole listing is read at opendir and kept with the open directory;
// a readdir's offset is the index of the entry it starts at.
void Opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info *file) {
    Request request(opendir_kind);
    DIR *dir = opendir(Path_Of(ino).c_str());
    if (dir == nullptr) {
        fuse_reply_err(req, errno);
        return;
    }
    auto *listing = new std::vector<Listed>;
    while (const dirent *entry = readdir(dir)) {
        listing->push_back({entry->d_name, entry->d_ino, entry->d_type});
    }
    closedir(dir);
    file->fh = reinterpret_cast<uint64_t>(listing);
    if (fuse_reply_open(req, file) != 0) {
        delete listing;
    }
}

void Readdir(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info *file) {
    Request request(readdir_kind);
    const auto &listing = *reinterpret_cast<std::vector<Listed> *>(file->fh);
    std::vector<char> buffer(size);
    size_t used = 0;
    for (size_t i = offset; i < listing.size(); i++) {
        struct stat info {};
        info.st_ino = listing[i].ino;
        info.st_mode = listing[i].type << 12;
        size_t length = fuse_add_direntry(req, buffer.data() + used, size - used,
            listing[i].name.c_str(), &info, static_cast<off_t>(i + 1));
        if (length > size - used) {
            break;
        }
        used += length;
    }
    fuse_reply_buf(req, buffer.data(), used);
}

void Releasedir(fuse_req_t req, fuse_ino_t, fuse_file_info *file) {
    delete reinterpret_cast<std::vector<Listed> *>(file->fh);
    fuse_reply_err(req, 0);
}

void Print_Served() {
    std::fprintf(stderr, "slowfs:");
    for (int kind = 0; kind < kinds; kind++) {
        std::fprintf(stderr, " %llu %s,", static_cast<unsigned long long>(served.requests[kind]),
            kind_names[kind]);
    }
    std::fprintf(stderr, " at most %u in flight\n", served.most_in_flight.load());
}

int Usage() {
    std::fprintf(stderr, "usage: slowfs MICROSECONDS SOURCE MOUNTPOINT [-f] [-o OPTION,...]\n");
    return 2;
}

fuse_lowlevel_ops Operations() {
    fuse_lowlevel_ops ops{};
    ops.init = Init;
    ops.lookup = Lookup;
    ops.forget = Forget;
    ops.getattr = Getattr;
    ops.readlink = Readlink;
    ops.opendir = Opendir;
    ops.readdir = Readdir;
    ops.releasedir = Releasedir;
    return ops;
}

}  // namespace

int main(int argc, char **argv) {
    char *end = nullptr;
    long delay = argc >= 4 ? std::strtol(argv[1], &end, 10) : -1;
    char source[PATH_MAX];
    if (delay < 0 || *end != '\0') {
        return Usage();
    }
    if (realpath(argv[2], source) == nullptr) {
        std::perror(argv[2]);
        return 2;
    }
    served.delay = std::chrono::microseconds(delay);
    served.nodes[FUSE_ROOT_ID].path = source;

    int status = Serve(argv[0], argc - 3, argv + 3, Operations());
    if (status == 0) {
        Print_Served();
    }
    return status;
}
