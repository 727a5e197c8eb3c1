/*
 * Builds the shared volume from a text file, one instruction a line. Load_Volume hands each line
 * to Do_Line, which splits off the first word and passes the remainder to the handler for that
 * instruction. Handlers return null on success or a message, and the first message stops the load
 * with status 1; what earlier lines added stays in place.
 */
#include "standin/standin.hpp"
#include "standin/volume.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::uint32_t cluster_size = 2048;

// The cd lines, made once the volume is built, so that they may come first.
std::vector<std::string> current_dirs;

// Takes the first blank-separated word off rest.
std::string_view Next_Word(std::string_view& rest)
{
    // Only spaces separate words; a tab counts as part of one. When nothing but blanks is left,
    // the word comes back empty and rest ends up empty too.
    std::size_t start = rest.find_first_not_of(' ');
    rest.remove_prefix(start == std::string_view::npos ? rest.size() : start);
    std::size_t end = std::min(rest.find(' '), rest.size());
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    // With the blanks before it gone, rest can serve whole as a path, its inner and trailing
    // blanks kept.
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    return word;
}

bool To_Number(std::string_view word, std::uint32_t* value)
{
    std::string text(word);
    char* end = nullptr;
    errno = 0;
    // Base 0 takes the prefix into account: 0x10 and 020 both give 16.
    unsigned long long number = std::strtoull(text.c_str(), &end, 0);
    // The whole word must be used up, so "12k" fails; value is left untouched on failure.
    if (text.empty() || *end != '\0' || errno != 0 || number > 0xFFFFFFFF)
        return false;
    *value = static_cast<std::uint32_t>(number);
    return true;
}

// "SIZE" or "SIZE/ALLOC".
bool To_Sizes(std::string_view word, std::uint32_t* size, std::uint32_t* allocation)
{
    std::size_t slash = word.find('/');
    if (!To_Number(word.substr(0, slash), size))
        return false;
    if (slash != std::string_view::npos)
        return To_Number(word.substr(slash + 1), allocation);
    // Without a slash the size is rounded up to whole clusters: 2049 gives 2 clusters, 4096 bytes,
    // and 0 gives 0. The sum is 64-bit so that it cannot wrap, and a result of 0x100000000 is
    // capped to fit.
    std::uint64_t clusters = (std::uint64_t{*size} + cluster_size - 1) / cluster_size;
    *allocation = static_cast<std::uint32_t>(std::min<std::uint64_t>(clusters * cluster_size, 0xFFFFFFFF));
    return true;
}

const char* Add_Dir(std::string_view rest)
{
    std::uint32_t attrib = 0;
    if (!To_Number(Next_Word(rest), &attrib) || (attrib & 0x10) == 0)
        return "dir wants an attribute with the 0x10 bit, then a path";
    return Add_Entry(std::string(rest), attrib, 0, 0);
}

const char* Add_File(std::string_view rest)
{
    std::uint32_t attrib = 0, size = 0, allocation = 0;
    // The order of the tests matters: each Next_Word call moves rest on, leaving the path last.
    if (!To_Number(Next_Word(rest), &attrib) || (attrib & 0x10) != 0 ||
        !To_Sizes(Next_Word(rest), &size, &allocation))
        return "file wants an attribute without the 0x10 bit, a size, then a path";
    return Add_Entry(std::string(rest), attrib, size, allocation);
}

const char* Add_Refusal(std::string_view rest)
{
    std::uint32_t error = 0;
    if (!To_Number(Next_Word(rest), &error) || error == 0)
        return "find-first-fails wants an error code, then a path";
    return Refuse_Searches(std::string(rest), error);
}

const char* Do_Line(std::string_view line)
{
    std::string_view rest = line;
    std::string_view word = Next_Word(rest);
    if (word.empty() || word[0] == '#')
        return nullptr;
    if (word == "dir")
        return Add_Dir(rest);
    if (word == "file")
        return Add_File(rest);
    if (word == "locked")
        return Lock_Dir(std::string(rest));
    if (word == "cd") {
        // Stored as a string of its own, since rest points into the line buffer that the next read
        // overwrites.
        current_dirs.emplace_back(rest);
        return nullptr;
    }
    if (word == "find-first-fails")
        return Add_Refusal(rest);
    if (word == "memory") {
        std::uint32_t bytes = 0;
        // All of rest must be the number, so a trailing blank is refused.
        if (!To_Number(rest, &bytes))
            return "memory wants a number of bytes";
        volume.memory_limit = bytes;
        return nullptr;
    }
    if (word == "find-first-answers" && rest == "275") {
        volume.find_first_answers_275 = true;
        return nullptr;
    }
    return "unknown instruction";
}

}  // namespace

int Load_Volume(const char* file_name)
{
    std::ifstream file(file_name);
    if (!file) {
        std::fprintf(stderr, "%s: cannot be read\n", file_name);
        return 1;
    }
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        if (const char* wrong = Do_Line(line)) {
            std::fprintf(stderr, "%s:%d: %s: %s\n", file_name, number, wrong, line.c_str());
            return 1;
        }
    }
    for (const std::string& dir : current_dirs) {
        if (const char* wrong = Make_Current(dir)) {
            std::fprintf(stderr, "%s: %s: cd %s\n", file_name, wrong, dir.c_str());
            return 1;
        }
    }
    // Checked last, as it needs the finished volume and the outcome of the cd lines.
    if (volume.root[volume.current_drive] == no_dir) {
        std::fprintf(stderr, "%s: no cd and no drive C\n", file_name);
        return 1;
    }
    return 0;
}
