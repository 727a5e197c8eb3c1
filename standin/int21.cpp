// The int 21h services of the stand-in platform, over the in-memory volume
// in its 8.3 names. Like DOS, find first and find next keep the whole state
// of a search in the reserved bytes of the disk transfer area, so a search
// goes on from whatever transfer area is set when find next is called.
#include "fs/int21.hpp"
#include "standin/volume.hpp"

#include <cctype>
#include <cstring>
#include <string_view>

namespace {

constexpr std::uint16_t error_invalid_function = 1;
constexpr std::uint16_t error_path_not_found = 3;
constexpr std::uint16_t error_access_denied = 5;
constexpr std::uint16_t error_invalid_drive = 15;
constexpr std::uint16_t error_no_more_files = 18;

// Where the search state lies within the reserved bytes.
constexpr std::size_t state_template = 1;  // 11 bytes, after the drive
constexpr std::size_t state_mask = 12;
constexpr std::size_t state_next = 13;     // 2 bytes: the next entry to look at
constexpr std::size_t state_dir = 15;      // 4 bytes: the directory searched
constexpr std::size_t template_length = 11;

// The default transfer area, as in a program's prefix, until 1Ah sets one.
unsigned char default_dta[128];
unsigned char* dta = default_dta;

void Fail(Dos_Registers& regs, std::uint16_t error)
{
    regs.carry = true;
    regs.ax = error;
}

void Put_Le(unsigned char* at, std::uint32_t value, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t Get_Le(const unsigned char* at, std::size_t bytes)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    return value;
}

void Fill_Field(std::string_view part, char* field, std::size_t width)
{
    for (std::size_t i = 0; i < width && i < part.size(); ++i) {
        if (part[i] == '*') {
            std::memset(field + i, '?', width - i);
            return;
        }
        field[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(part[i])));
    }
}

// A name or pattern as the eleven characters of an FCB name: eight for the
// name, three for the extension, blank-padded; '*' fills its field with '?'.
void To_Template(std::string_view name, char* out)
{
    std::memset(out, ' ', template_length);
    if (name == "." || name == "..") {
        std::memcpy(out, name.data(), name.size());
        return;
    }
    std::size_t dot = name.find('.');
    Fill_Field(name.substr(0, dot), out, 8);
    if (dot != std::string_view::npos)
        Fill_Field(name.substr(dot + 1), out + 8, 3);
}

bool Template_Matches(const unsigned char* pattern, const std::string& name)
{
    char fcb[template_length];
    To_Template(name, fcb);
    for (std::size_t i = 0; i < template_length; ++i)
        if (pattern[i] != '?' && pattern[i] != static_cast<unsigned char>(fcb[i]))
            return false;
    return true;
}

void Put_Entry(const Volume_Entry& entry)
{
    dta[dta_attrib] = static_cast<unsigned char>(entry.attrib & 0xFF);
    Put_Le(dta + dta_time, 0, 2);
    Put_Le(dta + dta_date, 0, 2);
    Put_Le(dta + dta_size, entry.size, 4);
    std::memset(dta + dta_name, 0, dta_name_size);
    std::memcpy(dta + dta_name, entry.short_name.data(), entry.short_name.size());
}

// Delivers the next entry of the search held in the transfer area.
void Continue_Search(Dos_Registers& regs)
{
    std::uint32_t dir = Get_Le(dta + state_dir, 4);
    if (dir >= volume.dirs.size())
        return Fail(regs, error_no_more_files);
    const std::vector<Volume_Entry>& entries = volume.dirs[dir].entries;
    for (std::size_t next = Get_Le(dta + state_next, 2); next < entries.size(); ++next) {
        const Volume_Entry& entry = entries[next];
        if (Search_Delivers(entry, dta[state_mask]) &&
            Template_Matches(dta + state_template, entry.short_name)) {
            Put_Le(dta + state_next, static_cast<std::uint32_t>(next + 1), 2);
            Put_Entry(entry);
            return;
        }
    }
    Put_Le(dta + state_next, static_cast<std::uint32_t>(entries.size()), 2);
    Fail(regs, error_no_more_files);
}

void Find_First(Dos_Registers& regs)
{
    std::string_view pattern = static_cast<const char*>(regs.ds_dx);
    if (pattern.find_first_of(":\\") != std::string_view::npos)
        return Fail(regs, error_path_not_found);  // patterns in the current directory only
    int drive = volume.current_drive;
    if (std::uint32_t error = volume.dirs[volume.current[drive]].find_first_error)
        return Fail(regs, static_cast<std::uint16_t>(error));
    std::memset(dta, 0, dta_length);
    dta[dta_reserved] = static_cast<unsigned char>(drive);
    To_Template(pattern, reinterpret_cast<char*>(dta + state_template));
    dta[state_mask] = static_cast<unsigned char>(regs.cx);
    Put_Le(dta + state_dir, static_cast<std::uint32_t>(volume.current[drive]), 4);
    Continue_Search(regs);
}

void Change_Dir(Dos_Registers& regs)
{
    int drive = 0;
    int dir = Find_Dir(static_cast<const char*>(regs.ds_dx), short_names, &drive);
    if (dir == no_dir || Dir_Path(dir, short_names).size() >= dos_directory_size)
        return Fail(regs, error_path_not_found);
    if (!volume.dirs[dir].enterable)
        return Fail(regs, error_access_denied);
    volume.current[drive] = dir;
}

void Current_Dir(Dos_Registers& regs)
{
    int drive = regs.dl == 0 ? volume.current_drive : regs.dl - 1;
    if (drive >= drive_count || volume.root[drive] == no_dir)
        return Fail(regs, error_invalid_drive);
    std::string path = Dir_Path(volume.current[drive], short_names);
    if (path.size() >= dos_directory_size)
        return Fail(regs, error_path_not_found);
    std::memcpy(regs.ds_si, path.c_str(), path.size() + 1);
}

}  // namespace

void int21(Dos_Registers& regs)
{
    regs.carry = false;
    switch (regs.ax >> 8) {
    case dos_current_drive:
        regs.ax = static_cast<std::uint16_t>((regs.ax & 0xFF00) | volume.current_drive);
        break;
    case dos_set_dta:
        dta = static_cast<unsigned char*>(const_cast<void*>(regs.ds_dx));
        break;
    case dos_change_dir:
        Change_Dir(regs);
        break;
    case dos_current_dir:
        Current_Dir(regs);
        break;
    case dos_find_first:
        Find_First(regs);
        break;
    case dos_find_next:
        Continue_Search(regs);
        break;
    default:
        Fail(regs, error_invalid_function);
    }
}
