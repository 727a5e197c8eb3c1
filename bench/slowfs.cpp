// slowfs: a read-only passthrough of a directory that waits a given number
// of microseconds in each lookup, getattr, opendir and readdir request, as a
// network share waits on its server. It serves as many requests at once as
// its callers make, so a walk that keeps many in flight gains from them,
// unless a cap says otherwise: --in-flight=K lets at most K requests of
// this mount wait at once, as a client of a parallel file system sends at
// most so many, and --server=NAME:N at most N of every mount that names the
// same server, which a POSIX semaphore NAME counts (created with N where
// there is none; remove /dev/shm/sem.NAME for a fresh count). A request
// past a cap waits for a place, and then waits its time.
//
//   slowfs [--in-flight=K] [--server=NAME:N] MICROSECONDS SOURCE MOUNTPOINT [-f] [-o OPTION,...]
//
// It returns once the mount is in place (with -f it stays in the
// foreground) and ends when unmounted (fusermount3 -u MOUNTPOINT); at the
// end it prints to standard error how many requests it served and how many
// were in flight at most. A directory's listing is read at its first open
// and kept: the tree is taken not to change. Everything it serves is
// opened from a descriptor of the source, one name at a time and never
// through a link, so that a link swapped in for a directory while a walk
// runs is served as a link.
#include "tests/fuse/serve.hpp"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <limits.h>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// How long the kernel may keep a name or attributes without asking again,
// as a share that caches them for a second does.
constexpr double cache_seconds = 1.0;

// A node the kernel holds: its path below the source ("" for the source
// itself) and the references the kernel has taken by lookups and not yet
// given back by forget.
struct Node {
    std::string path;
    uint64_t lookups = 0;
};

struct Listed {
    std::string name;
    ino_t ino;
    unsigned char type;
};
using Listing = std::shared_ptr<const std::vector<Listed>>;

enum Kind { lookup_kind, getattr_kind, opendir_kind, readdir_kind, kinds };
const char *const kind_names[kinds] = {"lookup", "getattr", "opendir", "readdir"};

struct Served {
    std::chrono::microseconds delay{0};
    int source = -1;  // a descriptor of the source directory
    // POSIX semaphores, which sleep in the kernel: std::counting_semaphore
    // spins on sched_yield, and hundreds of waiting threads would take the
    // CPUs the walks being timed need.
    sem_t mount_places;
    bool mount_capped = false;
    sem_t *server_places = nullptr;
    std::mutex lock;  // guards the maps
    std::unordered_map<fuse_ino_t, Node> nodes;
    std::unordered_map<std::string, fuse_ino_t> node_of_path;
    std::unordered_map<std::string, Listing> listings;  // by path: the tree does not change
    fuse_ino_t next_node = FUSE_ROOT_ID + 1;
    std::atomic<uint64_t> requests[kinds] = {};
    std::atomic<unsigned> in_flight = 0, most_in_flight = 0;
} served;

// One request that waits: for a place where the mount or the server is
// capped, then its time; counted in flight while it waits its time and is
// answered.
struct Request {
    explicit Request(Kind kind) {
        served.requests[kind]++;
        while (served.mount_capped && sem_wait(&served.mount_places) != 0) {
        }
        while (served.server_places != nullptr && sem_wait(served.server_places) != 0) {
        }
        unsigned now = ++served.in_flight;
        unsigned most = served.most_in_flight;
        while (now > most && !served.most_in_flight.compare_exchange_weak(most, now)) {
        }
        std::this_thread::sleep_for(served.delay);
    }
    ~Request() {
        served.in_flight--;
        if (served.server_places != nullptr) {
            sem_post(served.server_places);
        }
        if (served.mount_capped) {
            sem_post(&served.mount_places);
        }
    }
};

// Opens the directory at path below the source, one name at a time from the
// source's descriptor and never through a link; the last with flags. -1
// with errno set where any name cannot be opened so.
int Open_Dir(const std::string &path, int flags) {
    int fd = openat(served.source, ".", flags | O_DIRECTORY | O_CLOEXEC);
    for (size_t at = 0; fd >= 0 && at < path.size();) {
        size_t end = path.find('/', at);
        end = end == std::string::npos ? path.size() : end;
        std::string name = path.substr(at, end - at);
        int below = openat(fd, name.c_str(), flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        close(fd);
        errno = error;
        fd = below;
        at = end + 1;
    }
    return fd;
}

// The path of name in the directory at path.
std::string Child_Path(const std::string &path, const char *name) {
    return path.empty() ? name : path + "/" + name;
}

// Splits the path of a node below the source into the path of its
// directory and its name: for the source itself, none.
std::pair<std::string, std::string> Split(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {"", path};
    }
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// lstat of the node at path below the source, its directory opened as
// Open_Dir opens it; 0, or -1 with errno set.
int Stat_Node(const std::string &path, struct stat *info) {
    if (path.empty()) {
        return fstat(served.source, info);
    }
    auto [dir_path, name] = Split(path);
    int dir = Open_Dir(dir_path, O_PATH);
    if (dir < 0) {
        return -1;
    }
    int status = fstatat(dir, name.c_str(), info, AT_SYMLINK_NOFOLLOW);
    int error = errno;
    close(dir);
    errno = error;
    return status;
}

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
    std::string path = Child_Path(Path_Of(parent), name);
    fuse_entry_param entry{};
    if (Stat_Node(path, &entry.attr) != 0) {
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
    if (Stat_Node(Path_Of(ino), &info) != 0) {
        fuse_reply_err(req, errno);
        return;
    }
    fuse_reply_attr(req, &info, cache_seconds);
}

// Not waited on: no walk this file system is for reads a link.
void Readlink(fuse_req_t req, fuse_ino_t ino) {
    char target[PATH_MAX];
    auto [dir_path, name] = Split(Path_Of(ino));
    int dir = Open_Dir(dir_path, O_PATH);
    ssize_t length = dir >= 0 ? readlinkat(dir, name.c_str(), target, sizeof target - 1) : -1;
    int error = errno;
    if (dir >= 0) {
        close(dir);
    }
    errno = error;
    if (length < 0) {
        fuse_reply_err(req, errno);
        return;
    }
    target[length] = '\0';
    fuse_reply_readlink(req, target);
}

// A directory's whole listing, read the first time it is opened and kept:
// a server opens a directory of a million entries in one request, and the
// time to read it again at each open here would be slowfs's, not the
// request's. nullptr with errno set where it cannot be read.
Listing Listing_Of(const std::string &path) {
    {
        std::lock_guard<std::mutex> hold(served.lock);
        auto found = served.listings.find(path);
        if (found != served.listings.end()) {
            return found->second;
        }
    }
    int fd = Open_Dir(path, O_RDONLY);
    DIR *dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        int error = errno;
        if (fd >= 0) {
            close(fd);
        }
        errno = error;
        return nullptr;
    }
    auto listing = std::make_shared<std::vector<Listed>>();
    while (const dirent *entry = readdir(dir)) {
        listing->push_back({entry->d_name, entry->d_ino, entry->d_type});
    }
    closedir(dir);
    std::lock_guard<std::mutex> hold(served.lock);
    return served.listings.try_emplace(path, std::move(listing)).first->second;
}

// The listing is kept with the open directory; a readdir's offset is the
// index of the entry it starts at.
void Opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info *file) {
    Request request(opendir_kind);
    Listing listing = Listing_Of(Path_Of(ino));
    if (listing == nullptr) {
        fuse_reply_err(req, errno);
        return;
    }
    auto *kept = new Listing(std::move(listing));
    file->fh = reinterpret_cast<uint64_t>(kept);
    if (fuse_reply_open(req, file) != 0) {
        delete kept;
    }
}

void Readdir(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info *file) {
    Request request(readdir_kind);
    const auto &listing = **reinterpret_cast<Listing *>(file->fh);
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
    delete reinterpret_cast<Listing *>(file->fh);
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
    std::fprintf(stderr, "usage: slowfs [--in-flight=K] [--server=NAME:N] MICROSECONDS SOURCE MOUNTPOINT "
        "[-f] [-o OPTION,...]\n");
    return 2;
}

// A count of at least 1, or 0 where text is none.
long Count(std::string_view text) {
    char *end = nullptr;
    std::string number(text);
    long count = std::strtol(number.c_str(), &end, 10);
    return number.empty() || *end != '\0' || count < 1 ? 0 : count;
}

// Takes the caps before the other arguments; false for one it cannot take.
bool Take_Caps(int &argc, char **&argv) {
    for (; argc > 1; argc--, argv++) {
        std::string_view arg = argv[1];
        if (arg.starts_with("--in-flight=")) {
            long places = Count(arg.substr(12));
            if (places == 0) {
                return false;
            }
            served.mount_capped = sem_init(&served.mount_places, 0, static_cast<unsigned>(places)) == 0;
        } else if (arg.starts_with("--server=")) {
            std::string_view cap = arg.substr(9);
            size_t colon = cap.rfind(':');
            long places = colon == std::string_view::npos ? 0 : Count(cap.substr(colon + 1));
            if (places == 0 || colon == 0) {
                return false;
            }
            std::string name(1, '/');
            name.append(cap.substr(0, colon));
            served.server_places = sem_open(name.c_str(), O_CREAT, 0600, static_cast<unsigned>(places));
            if (served.server_places == SEM_FAILED) {
                std::perror(name.c_str());
                return false;
            }
        } else {
            return true;
        }
    }
    return true;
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
    const char *program = argv[0];
    if (!Take_Caps(argc, argv)) {
        return Usage();
    }
    char *end = nullptr;
    long delay = argc >= 4 ? std::strtol(argv[1], &end, 10) : -1;
    if (delay < 0 || *end != '\0') {
        return Usage();
    }
    served.source = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (served.source < 0) {
        std::perror(argv[2]);
        return 2;
    }
    served.delay = std::chrono::microseconds(delay);
    served.nodes[FUSE_ROOT_ID].path = "";

    int status = Serve(program, argc - 3, argv + 3, Operations());
    if (status == 0) {
        Print_Served();
    }
    return status;
}
