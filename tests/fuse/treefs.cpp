// treefs: a read-only FUSE file system for the tests, serving the tree of
// directories and files a description gives, one entry a line:
//
//   PATH TYPE [SIZE] [FLAG...]
//
// PATH is relative to the top, its names separated by "/"; in it \xHH
// stands for the byte HH and \\ for a backslash, so that any name can be
// written, also one longer than the 255 bytes a Linux file system allows.
// TYPE is file or dir, SIZE the length stat gives (0 if left out); a file
// holds no data. Directories named only on the way to an entry are made.
// Flags:
//   eio     a lookup of the entry answers EIO, while its directory lists it
//   enoent  a lookup of the entry answers ENOENT, as for one removed since
//   notype  its directory lists it without a type (DT_UNKNOWN)
//   readeio (a directory) reading it answers EIO at once; readeio=N, after
//           its first N entries, as a failing disk or share answers part-way
//   readhang=N (a directory) reading it past its first N entries is never
//           answered, as a share that stops answering; until unmounted
// A directory lists its entries in the order the description names them.
// Blank lines and lines that start with # say nothing.
//
//   treefs DESCRIPTION MOUNTPOINT [-f] [-o OPTION,...]
//
// DESCRIPTION is a file, or - for standard input. Status 2 for a wrong
// description or usage, 1 where the tree could not be mounted.
#include "tests/fuse/serve.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The tree never changes, so the kernel may keep what it was told.
constexpr double cache_seconds = 86400;

// An entry of the tree; its inode number is its index in the tree + 1, so
// the top, the first, is the root FUSE expects.
struct Entry {
    std::string name;
    fuse_ino_t parent = FUSE_ROOT_ID;
    bool is_dir = true;
    bool described = false;  // named by a line of its own, not only on the way
    off_t size = 0;
    int lookup_error = 0;  // what its lookup answers instead of the entry
    bool notype = false;
    long read_fails_after = -1;  // entries listed before a read fails; -1: none fails
    long read_hangs_after = -1;  // entries listed before a read is not answered; -1: none
    std::vector<fuse_ino_t> children;  // in the order listed
    std::unordered_map<std::string, fuse_ino_t> child_named;
};

std::vector<Entry> tree(1);
time_t mount_time;

Entry &Entry_Of(fuse_ino_t ino) {
    return tree[ino - 1];
}

struct Line {
    std::string path, type;
    off_t size = 0;
    int lookup_error = 0;
    bool notype = false;
    long read_fails_after = -1;
    long read_hangs_after = -1;
};

// A path's bytes with \xHH and \\ decoded, or false if an escape is wrong.
bool Decode(const std::string &written, std::string &path) {
    for (size_t i = 0; i < written.size(); i++) {
        if (written[i] != '\\') {
            path += written[i];
        } else if (i + 1 < written.size() && written[i + 1] == '\\') {
            path += '\\';
            i++;
        } else if (i + 3 < written.size() && written[i + 1] == 'x' &&
                   std::isxdigit(static_cast<unsigned char>(written[i + 2])) &&
                   std::isxdigit(static_cast<unsigned char>(written[i + 3]))) {
            path += static_cast<char>(std::stoi(written.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

// Reads one line's fields; an empty string if they are right, else why not.
std::string Parse_Line(const std::string &text, Line &line) {
    std::istringstream fields(text);
    std::string written, field;
    fields >> written >> line.type;
    if (!Decode(written, line.path)) {
        return "a \\ that is neither \\\\ nor \\xHH";
    }
    if (line.type != "file" && line.type != "dir") {
        return "the type must be file or dir";
    }
    while (fields >> field) {
        if (field.find_first_not_of("0123456789") == std::string::npos) {
            errno = 0;
            unsigned long long size = std::strtoull(field.c_str(), nullptr, 10);
            if (errno != 0 || size > std::numeric_limits<off_t>::max()) {
                return "a size larger than a file may be";
            }
            line.size = static_cast<off_t>(size);
        } else if (field == "eio") {
            line.lookup_error = EIO;
        } else if (field == "enoent") {
            line.lookup_error = ENOENT;
        } else if (field == "notype") {
            line.notype = true;
        } else if (field == "readeio") {
            line.read_fails_after = 0;
        } else if (field.rfind("readeio=", 0) == 0 && field.size() > 8 &&
                   field.find_first_not_of("0123456789", 8) == std::string::npos) {
            line.read_fails_after = std::stol(field.substr(8));
        } else if (field.rfind("readhang=", 0) == 0 && field.size() > 9 &&
                   field.find_first_not_of("0123456789", 9) == std::string::npos) {
            line.read_hangs_after = std::stol(field.substr(9));
        } else {
            return "unknown flag " + field;
        }
    }
    return "";
}

// The entry named in the directory, made as a directory if new.
fuse_ino_t Child(fuse_ino_t parent, const std::string &name) {
    auto [found, added] = Entry_Of(parent).child_named.try_emplace(name, tree.size() + 1);
    fuse_ino_t child = found->second;
    if (added) {
        Entry_Of(parent).children.push_back(child);
        tree.emplace_back();
        tree.back().name = name;
        tree.back().parent = parent;
    }
    return child;
}

// Adds the line's entry to the tree; an empty string, or why it cannot.
std::string Add(const Line &line) {
    fuse_ino_t ino = FUSE_ROOT_ID;
    size_t start = 0;
    while (start <= line.path.size()) {
        size_t end = line.path.find('/', start);
        end = end == std::string::npos ? line.path.size() : end;
        std::string name = line.path.substr(start, end - start);
        if (name.empty() || name == "." || name == "..") {
            return "a path of names other than \"\", \".\" and \"..\" expected";
        }
        if (!Entry_Of(ino).is_dir) {
            return "a file cannot hold entries";
        }
        ino = Child(ino, name);
        start = end + 1;
    }
    Entry &entry = Entry_Of(ino);
    if (entry.described) {
        return "the entry was described before";
    }
    if (!entry.children.empty() && line.type == "file") {
        return "a directory named on the way to an entry cannot be a file";
    }
    if ((line.read_fails_after >= 0 || line.read_hangs_after >= 0) && line.type != "dir") {
        return "only a directory is read";
    }
    entry.described = true;
    entry.is_dir = line.type == "dir";
    entry.size = line.size;
    entry.lookup_error = line.lookup_error;
    entry.notype = line.notype;
    entry.read_fails_after = line.read_fails_after;
    entry.read_hangs_after = line.read_hangs_after;
    return "";
}

bool Read_Description(std::istream &in, const char *source) {
    std::string text;
    for (int number = 1; std::getline(in, text); number++) {
        if (text.find_first_not_of(" \t") == std::string::npos || text[0] == '#') {
            continue;
        }
        Line line;
        std::string wrong = Parse_Line(text, line);
        if (wrong.empty()) {
            wrong = Add(line);
        }
        if (!wrong.empty()) {
            std::cerr << "treefs: " << source << ", line " << number << ": " << wrong << '\n';
            return false;
        }
    }
    return true;
}

struct stat Attributes(fuse_ino_t ino) {
    const Entry &entry = Entry_Of(ino);
    struct stat info {};
    info.st_ino = ino;
    info.st_mode = entry.is_dir ? S_IFDIR | 0755 : S_IFREG | 0644;
    info.st_nlink = 1;
    if (entry.is_dir) {
        info.st_nlink = 2;
        for (fuse_ino_t child : entry.children) {
            info.st_nlink += Entry_Of(child).is_dir;
        }
    }
    info.st_uid = getuid();
    info.st_gid = getgid();
    info.st_size = entry.size;
    info.st_blksize = 4096;
    info.st_blocks = entry.size / 512 + (entry.size % 512 != 0);
    info.st_atime = info.st_mtime = info.st_ctime = mount_time;
    return info;
}

void Lookup(fuse_req_t req, fuse_ino_t parent, const char *name) {
    const auto &named = Entry_Of(parent).child_named;
    auto found = named.find(name);
    if (found == named.end()) {
        fuse_reply_err(req, ENOENT);
    } else if (int error = Entry_Of(found->second).lookup_error) {
        fuse_reply_err(req, error);
    } else {
        fuse_entry_param entry{};
        entry.ino = found->second;
        entry.attr = Attributes(found->second);
        entry.attr_timeout = entry.entry_timeout = cache_seconds;
        fuse_reply_entry(req, &entry);
    }
}

void Getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info *) {
    struct stat info = Attributes(ino);
    fuse_reply_attr(req, &info, cache_seconds);
}

// Offsets 0 and 1 are "." and "..", then the entries in order. A directory
// whose reads fail answers with the entries before the failure, and then
// with EIO; "readeio" fails the first read.
void Readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info *) {
    const Entry &dir = Entry_Of(ino);
    size_t end = dir.children.size() + 2;
    if (dir.read_fails_after >= 0) {
        size_t fails_at = dir.read_fails_after == 0 ? 0 : dir.read_fails_after + 2;
        if (static_cast<size_t>(offset) >= fails_at) {
            fuse_reply_err(req, EIO);
            return;
        }
        end = std::min(end, fails_at);
    }
    if (dir.read_hangs_after >= 0) {
        size_t hangs_at = static_cast<size_t>(dir.read_hangs_after) + 2;
        if (static_cast<size_t>(offset) >= hangs_at)
            return;  // the request stays unanswered: the kernel aborts it at the unmount
        end = std::min(end, hangs_at);
    }
    std::vector<char> buffer(size);
    size_t used = 0;
    for (size_t i = offset; i < end; i++) {
        fuse_ino_t listed = i == 0 ? ino : i == 1 ? dir.parent : dir.children[i - 2];
        const Entry &entry = Entry_Of(listed);
        struct stat info {};
        info.st_ino = listed;
        if (i < 2 || !entry.notype) {
            info.st_mode = entry.is_dir ? S_IFDIR : S_IFREG;
        }
        const char *name = i == 0 ? "." : i == 1 ? ".." : entry.name.c_str();
        size_t length = fuse_add_direntry(req, buffer.data() + used, size - used, name, &info,
            static_cast<off_t>(i + 1));
        if (length > size - used) {
            break;
        }
        used += length;
    }
    fuse_reply_buf(req, buffer.data(), used);
}

fuse_lowlevel_ops Operations() {
    fuse_lowlevel_ops ops{};
    ops.lookup = Lookup;
    ops.getattr = Getattr;
    ops.readdir = Readdir;
    return ops;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::cerr << "usage: treefs DESCRIPTION MOUNTPOINT [-f] [-o OPTION,...]\n";
        return 2;
    }
    std::ifstream file;
    if (std::string(argv[1]) != "-") {
        file.open(argv[1]);
        if (!file) {
            std::perror(argv[1]);
            return 2;
        }
    }
    if (!Read_Description(file.is_open() ? file : std::cin, argv[1])) {
        return 2;
    }
    mount_time = std::time(nullptr);
    return Serve(argv[0], argc - 2, argv + 2, Operations());
}
