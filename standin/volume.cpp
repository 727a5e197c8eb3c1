/*
 * Builds the directory trees and resolves paths in them for both name spaces. Directories refer to
 * each other by their index in volume.dirs, which stays valid when the vector grows. Add_Entry
 * walks down from a root, making missing parents, and passes each new name through Check_Name
 * before Append_Entry gives it an alias and, for a directory, a Volume_Dir. Find_Dir walks down by
 * name, and Dir_Path climbs back through parent and entry_in_parent, so entries must keep their
 * positions once made.
 */
#include "standin/volume.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace {

constexpr std::uint32_t directory_bit = 0x10;
constexpr std::size_t longest_name = 255;

char Upper(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool Same_Name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i]))
            return false;
    return true;
}

// Finds the entry of dir called name, or returns nullptr.
const Volume_Entry* Entry_Named(int dir, std::string_view name, Name_Space names)
{
    // "." and ".." are found like other entries, which is how paths through them are resolved.
    for (const Volume_Entry& entry : volume.dirs[dir].entries)
        if (Same_Name(Name_In(entry, names), name))
            return &entry;
    return nullptr;
}

bool Is_Short_Char(char c)
{
    unsigned char byte = static_cast<unsigned char>(c);
    // The limit of 0x80 keeps out characters that isalnum might accept in some locales.
    return byte < 0x80 && (std::isalnum(byte) || std::strchr("!#$%&'()-@^_`{}~", c) != nullptr);
}

// Whether name is already a valid eight-plus-three name, in any case.
bool Is_Short_Name(const std::string& name)
{
    std::size_t dot = name.find('.');
    // Split at the first point; a second one is refused below as a character that is not allowed.
    // "A.B.C" passes the length test with an extension of 3 and fails there.
    std::size_t base = dot == std::string::npos ? name.size() : dot;
    std::size_t extension = dot == std::string::npos ? 0 : name.size() - dot - 1;
    // Refuses ".PROFILE" for its empty base and "NAME." for its empty extension, so both get a
    // numbered alias.
    if (base == 0 || base > 8 || extension > 3 || (dot != std::string::npos && extension == 0))
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (i != dot && !Is_Short_Char(name[i]))
            return false;
    return true;
}

// part in capitals, without spaces and points, other characters DOS does
// not allow as underscores, cut to limit characters.
std::string Short_Part(std::string_view part, std::size_t limit)
{
    std::string text;
    for (char c : part) {
        if (text.size() == limit)
            break;
        if (c != ' ' && c != '.')
            text += Is_Short_Char(c) ? Upper(c) : '_';
    }
    return text;
}

// The 8.3 alias of a long name, as a FAT volume makes it: the name itself in
// capitals when it is a valid 8.3 name, otherwise a numbered tail (~1, ~2 ...)
// on the first characters of the name and of its last extension.
std::string Make_Alias(int dir, const std::string& name)
{
    if (Is_Short_Name(name)) {
        std::string alias;
        for (char c : name)
            alias += Upper(c);
        return alias;
    }
    std::string_view trimmed = name;
    // Leading points would otherwise make ".profile" all extension. A name of points only finds no
    // other character, and the minimum then removes the whole of it, leaving the base to become
    // "_".
    trimmed.remove_prefix(std::min(trimmed.find_first_not_of('.'), trimmed.size()));
    std::size_t dot = trimmed.rfind('.');
    std::string base = Short_Part(trimmed.substr(0, dot), 8);
    std::string extension = dot == std::string::npos ? "" : Short_Part(trimmed.substr(dot + 1), 3);
    if (base.empty())
        base.push_back('_');
    for (int number = 1;; ++number) {
        std::string tail = "~";
        tail += std::to_string(number);
        // The base gives way as the tail grows, keeping both within eight: "long file name.text"
        // becomes LONGFI~1.TEX, and with number 10 LONGF~10.TEX.
        std::string alias = base.substr(0, 8 - tail.size());
        alias += tail;
        if (!extension.empty()) {
            alias += '.';
            alias += extension;
        }
        // Compared with the aliases in this directory only; the same alias may occur in another.
        if (Entry_Named(dir, alias, short_names) == nullptr)
            return alias;
    }
}

int New_Dir(int parent, int drive, std::size_t entry_in_parent)
{
    // The index the new directory will have, taken before it is appended so that its "." entry can
    // name it.
    int dir = static_cast<int>(volume.dirs.size());
    Volume_Dir made;
    made.parent = parent;
    made.drive = drive;
    made.entry_in_parent = entry_in_parent;
    if (parent != no_dir) {
        // A root gets neither entry, so ".." fails to resolve there and no path climbs above it.
        made.entries.push_back({".", ".", directory_bit, 0, 0, dir});
        made.entries.push_back({"..", "..", directory_bit, 0, 0, parent});
    }
    volume.dirs.push_back(made);
    return dir;
}

const char* Check_Name(int dir, const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > longest_name)
        return "a name must have 1 to 255 characters and not be . or ..";
    if (name.find_first_of(":*?\"<>|/") != std::string::npos)
        return "a name must not hold any of :*?\"<>|/";
    if (Entry_Named(dir, name, long_names) != nullptr)
        return "the entry exists already";
    // A valid 8.3 name becomes its own alias and cannot be renumbered. Once "long file name.text"
    // holds LONGFI~1.TEX, a new "longfi~1.tex" passes the long-name test but would give two
    // entries one alias.
    if (Is_Short_Name(name) && Entry_Named(dir, name, short_names) != nullptr)
        return "the name is the 8.3 alias of an entry made before";
    return nullptr;
}

// Appends an entry called name to dir; returns the directory it names, if
// it is one.
int Append_Entry(int dir, const std::string& name, std::uint32_t attrib, std::uint32_t size,
                 std::uint32_t allocation)
{
    Volume_Entry entry{name, Make_Alias(dir, name), attrib, size, allocation, no_dir};
    // The position this entry is about to take, which the new directory records so that Dir_Path
    // can find its name.
    std::size_t index = volume.dirs[dir].entries.size();
    if ((attrib & directory_bit) != 0)
        entry.dir = New_Dir(dir, volume.dirs[dir].drive, index);
    // volume.dirs is indexed afresh because New_Dir may have moved its elements; a reference taken
    // before that call would dangle.
    volume.dirs[dir].entries.push_back(entry);
    return entry.dir;
}

bool Is_Absolute(const std::string& path)
{
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           path[2] == '\\';
}

// Splits "X:\A\B" into its drive and the names below the root.
bool Split_Absolute(const std::string& path, int* drive, std::vector<std::string>* names)
{
    if (!Is_Absolute(path))
        return false;
    *drive = Upper(path[0]) - 'A';
    std::string_view rest = std::string_view(path).substr(3);
    // "C:\A\B" gives A and B. One trailing backslash adds nothing, but a doubled one gives an
    // empty name, which Check_Name refuses.
    while (!rest.empty()) {
        std::size_t end = rest.find('\\');
        names->emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return true;
}

int Root_Of(int drive)
{
    // A drive comes into being with the first entry put on it, and its current directory starts at
    // the root.
    if (volume.root[drive] == no_dir)
        volume.root[drive] = volume.current[drive] = New_Dir(no_dir, drive, 0);
    return volume.root[drive];
}

// The directory that the absolute path names, in long names, or no_dir.
int Dir_Named(const std::string& path)
{
    int drive = 0;
    // Find_Dir would also take a relative path, and its answer would then depend on the current
    // directory.
    return Is_Absolute(path) ? Find_Dir(path.c_str(), long_names, &drive) : no_dir;
}

}  // namespace

const char* Add_Entry(const std::string& path, std::uint32_t attrib, std::uint32_t size,
                      std::uint32_t allocation)
{
    int drive = 0;
    std::vector<std::string> names;
    if (!Split_Absolute(path, &drive, &names) || names.empty())
        return "the path must be absolute and name an entry below a root, as in C:\\WORK";
    int dir = Root_Of(drive);
    // Stops before the last name, which gets the caller's attributes. Parents made here remain
    // even if a later name is refused.
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        const Volume_Entry* parent = Entry_Named(dir, names[i], long_names);
        if (parent != nullptr && parent->dir == no_dir)
            return "a parent is a file";
        if (parent != nullptr) {
            dir = parent->dir;
            continue;
        }
        if (const char* wrong = Check_Name(dir, names[i]))
            return wrong;
        dir = Append_Entry(dir, names[i], directory_bit, 0, 0);
    }
    if (const char* wrong = Check_Name(dir, names.back()))
        return wrong;
    Append_Entry(dir, names.back(), attrib, size, allocation);
    return nullptr;
}

const char* Lock_Dir(const std::string& path)
{
    int dir = Dir_Named(path);
    if (dir == no_dir)
        return "no such directory";
    // The mark is tested by the calls that change directory; Find_Dir ignores it, so paths may
    // still lead through this directory.
    volume.dirs[dir].enterable = false;
    return nullptr;
}

const char* Refuse_Searches(const std::string& path, std::uint32_t error)
{
    int dir = Dir_Named(path);
    if (dir == no_dir)
        return "no such directory";
    volume.dirs[dir].find_first_error = error;
    return nullptr;
}

const char* Make_Current(const std::string& path)
{
    int dir = Dir_Named(path);
    if (dir == no_dir)
        return "no such directory";
    // Both are set from the directory's own drive, so the current drive always has a directory to
    // be current in.
    volume.current[volume.dirs[dir].drive] = dir;
    volume.current_drive = volume.dirs[dir].drive;
    return nullptr;
}

int Find_Dir(const char* path, Name_Space names, int* drive)
{
    int which = volume.current_drive;
    if (path[0] != '\0' && path[1] == ':') {
        which = Upper(path[0]) - 'A';
        path += 2;
    }
    if (which < 0 || which >= drive_count || volume.root[which] == no_dir)
        return no_dir;
    // A path without a leading backslash starts here, so "C:" alone gives the current directory of
    // C and "C:\" its root.
    int dir = volume.current[which];
    if (*path == '\\') {
        dir = volume.root[which];
        ++path;
    }
    for (std::string_view rest = path; !rest.empty();) {
        std::size_t end = rest.find('\\');
        // An empty name matches no entry, so doubled backslashes fail, while a single trailing one
        // ends the loop and is accepted.
        const Volume_Entry* entry = Entry_Named(dir, rest.substr(0, end), names);
        if (entry == nullptr || entry->dir == no_dir)
            return no_dir;
        // *drive is written only after the whole walk succeeds; on failure the caller's value is
        // left alone.
        dir = entry->dir;
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    *drive = which;
    return dir;
}

const std::string& Name_In(const Volume_Entry& entry, Name_Space names)
{
    return names == short_names ? entry.short_name : entry.long_name;
}

std::string Dir_Path(int dir, Name_Space names)
{
    std::string path;
    // Climbs from dir to the root, putting each name in front: SRC first, then WORK before it,
    // giving "WORK\SRC". A root skips the loop and gives "".
    for (; volume.dirs[dir].parent != no_dir; dir = volume.dirs[dir].parent) {
        const Volume_Dir& here = volume.dirs[dir];
        const std::string& name = Name_In(volume.dirs[here.parent].entries[here.entry_in_parent], names);
        path = path.empty() ? name : name + "\\" + path;
    }
    return path;
}

bool Search_Delivers(const Volume_Entry& entry, std::uint32_t mask)
{
    constexpr std::uint32_t selective_bits = 0x02 | 0x04 | 0x08 | directory_bit;
    // What remains are the selective bits the mask lacks. A hidden directory, 0x12, with mask 0x10
    // leaves 0x02 and is held back; with mask 0x12 nothing is left. Other attribute bits have no
    // effect.
    return (entry.attrib & selective_bits & ~mask) == 0;
}
