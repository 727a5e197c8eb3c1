/*
 * Reads a rank's start directory into a path, an entry count and a sum of name digests, then words
 * the first way two such readings differ. Every rank makes its own reading; rank 0 compares each
 * with its own, and an empty line lets the walk go on.
 */
#include "mpi/same_start.hpp"

#include "fs/dir_reader.hpp"
#include "fs/walk_rules.hpp"
#include "mpi/messages.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// FNV-1a of a name: added up over the entries, the same in any order.
std::uint64_t Name_Digest(const char* name)
{
    std::uint64_t digest = 14695981039346656037ull;
    for (; *name != '\0'; ++name)
        digest = (digest ^ static_cast<unsigned char>(*name)) * 1099511628211ull;
    return digest;
}

// Measures the text first, then writes it into a string of that size; a formatting error gives an
// empty line.
template <typename... Values>
std::string Formatted(const char* format, Values... values)
{
    int length = std::snprintf(nullptr, 0, format, values...);
    std::string line(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    std::snprintf(line.data(), line.size() + 1, format, values...);
    return line;
}

}  // namespace

Start_Facts Read_Start()
{
    Start_Facts facts;
    Dir_Handle dir;
    // Cleared so that a failure which sets no errno becomes ENOENT: an error of 0 would pass for a
    // directory that was read.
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
            // Moves on before the dot-name test, or the continue would meet the same entry for
            // ever.
            at = entry.next;
            if (Is_Dot_Name(entry.name))
                continue;
            ++facts.entries;
            facts.digest += Name_Digest(entry.name);
        }
    }
    // Taken before Reader_Close, which may change errno.
    if (length < 0)
        facts.error = errno;
    Reader_Close(dir);
    return facts;
}

std::string Start_Difference(int rank, const Start_Facts& lead, const Start_Facts& other)
{
    // Without a path there is nothing to compare, so the error comes first; with one, a different
    // path is told before the error.
    if (other.error != 0 && other.path.empty())
        return Formatted(no_start_format, rank, std::strerror(other.error));
    if (other.path != lead.path)
        return Formatted(other_start_format, rank, other.path.c_str(), lead.path.c_str());
    if (other.error != 0)
        return Formatted(no_start_format, rank, std::strerror(other.error));
    if (other.entries != lead.entries)
        return Formatted(other_count_format, rank, static_cast<unsigned long long>(other.entries),
                         static_cast<unsigned long long>(lead.entries));
    if (other.digest != lead.digest)
        return Formatted(other_entries_format, rank);
    return {};
}
