/*
 * Boils the start directory down to an entry count and three sums of hashes, so that ranks can
 * compare a few numbers instead of whole listings. Read_Start passes each entry that Is_Dot_Name
 * does not pick out to Add_Entry, which feeds the sums. Start_Difference then holds another rank's
 * result against rank 0's and words the first mismatch it finds.
 */
#include "mpi/same_start.hpp"

#include "fs/dir_reader.hpp"
#include "fs/walk_rules.hpp"
#include "report/messages.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// FNV-1a of a name and numbers: added up over the entries, the same in any
// order.
std::uint64_t Digest(const char* name, std::uint64_t first = 0, std::uint64_t second = 0)
{
    std::uint64_t digest = 14695981039346656037ull;
    auto add = [&digest](unsigned char byte) { digest = (digest ^ byte) * 1099511628211ull; };
    for (; *name != '\0'; ++name)
        add(static_cast<unsigned char>(*name));
    // Both numbers go in as eight bytes each, lowest first, so the digest does not depend on the
    // host's byte order.
    for (std::uint64_t number : {first, second})
        for (int shift = 0; shift < 64; shift += 8)
            add(static_cast<unsigned char>(number >> shift));
    return digest;
}

// Adds the entry at offset at of batch, read from dir, to facts: its name,
// what the walk takes of it (directory or not, its size, or why it cannot
// be examined), and its inode number.
void Add_Entry(Start_Facts& facts, Dir_Handle dir, const char* batch, std::size_t at, const Raw_Entry& entry)
{
    unsigned char attrib = 0;
    std::uint64_t size = 0;
    std::size_t name_length = 0;
    int error = Reader_Examine(dir, batch, at, attrib, size, name_length);
    ++facts.entries;
    facts.names += Digest(entry.name);
    // The error sits above the eight bits of attrib, so neither hides the other: attrib 0x10 with
    // error 13 gives 0xD10.
    facts.contents += Digest(entry.name, attrib | static_cast<std::uint64_t>(error) << 8, size);
    facts.inodes += Digest(entry.name, entry.inode);
}

template <typename... Values>
std::string Formatted(const char* format, Values... values)
{
    int length = std::snprintf(nullptr, 0, format, values...);
    std::string line(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    // The extra byte is the terminator, which lands on the string's own.
    std::snprintf(line.data(), line.size() + 1, format, values...);
    return line;
}

}  // namespace

Start_Facts Read_Start()
{
    Start_Facts facts;
    Dir_Handle dir;
    // Cleared so that an open that fails without setting errno gives ENOENT below, not a stale
    // error.
    errno = 0;
    if (!Reader_Open_Start(dir, facts.path)) {
        facts.error = errno != 0 ? errno : ENOENT;
        return facts;
    }
    std::unique_ptr<char[]> batch(new char[batch_size]);
    long length;
    while ((length = Reader_Read(dir, batch.get(), batch_size)) > 0) {
        for (std::size_t at = 0; at < static_cast<std::size_t>(length);) {
            Raw_Entry entry = Reader_Entry(batch.get(), at);
            if (!Is_Dot_Name(entry.name))
                Add_Entry(facts, dir, batch.get(), at, entry);
            at = entry.next;
        }
    }
    // Taken before Reader_Close, which could change errno; the entries summed so far stay in
    // facts.
    if (length < 0)
        facts.error = errno;
    Reader_Close(dir);
    return facts;
}

std::string Start_Difference(int rank, const Start_Facts& lead, const Start_Facts& other)
{
    if (other.error != 0 && other.path.empty())
        return Formatted(no_start_format, rank, std::strerror(other.error));
    if (other.path != lead.path)
        return Formatted(other_start_format, rank, other.path.c_str(), lead.path.c_str());
    // Comes before the sums, which cover only part of the directory after a failed read.
    if (other.error != 0)
        return Formatted(no_start_format, rank, std::strerror(other.error));
    if (other.entries != lead.entries)
        return Formatted(other_count_format, rank, static_cast<unsigned long long>(other.entries),
                         static_cast<unsigned long long>(lead.entries));
    // Every digest takes in the name, so differing names upset the later sums too and have to be
    // ruled out first.
    if (other.names != lead.names)
        return Formatted(other_entries_format, rank);
    if (other.contents != lead.contents)
        return Formatted(other_contents_format, rank);
    if (other.inodes != lead.inodes)
        return Formatted(other_inodes_format, rank);
    return {};
}
