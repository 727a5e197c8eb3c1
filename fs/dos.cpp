// DOS binding of the file-system services: int 21h. A search record is the
// disk transfer area itself, kept in the record's search bytes; DOS carries
// a search's state there, so the transfer area is pointed at the record
// before every find call, and searches at different levels of a walk never
// meet.
#include "fs/fs.hpp"
#include "fs/int21.hpp"

#include <cstring>

namespace {

static_assert(dta_length <= sizeof(Dir_Entry::search));
static_assert(dta_name_size <= name_capacity);

// Calls a DOS function; 0 when it left the carry flag clear.
int Dos_Call(Dos_Function function, Dos_Registers& regs)
{
    regs.ax = static_cast<std::uint16_t>(function << 8);
    int21(regs);
    return regs.carry ? 1 : 0;
}

void Set_Transfer_Area(Dir_Entry* record)
{
    Dos_Registers regs;
    regs.ds_dx = record->search;
    Dos_Call(dos_set_dta, regs);
}

// Copies the entry that find first or find next left in the transfer area.
void Take_Entry(Dir_Entry* record)
{
    const unsigned char* dta = record->search;
    record->attrib = dta[dta_attrib];
    record->size = 0;
    for (int i = 3; i >= 0; --i)
        record->size = record->size << 8 | dta[dta_size + i];
    std::memcpy(record->name, dta + dta_name, dta_name_size);
    record->name[dta_name_size - 1] = '\0';
}

}  // namespace

char path_separator()
{
    return '\\';
}

int current_dir(char* buffer, std::size_t size)
{
    Dos_Registers regs;
    Dos_Call(dos_current_drive, regs);  // cannot fail
    char drive = static_cast<char>('A' + (regs.ax & 0xFF));
    char directory[dos_directory_size];
    regs = Dos_Registers{};
    regs.dl = 0;  // the current drive
    regs.ds_si = directory;
    if (Dos_Call(dos_current_dir, regs) != 0)
        return 1;
    std::size_t length = std::strlen(directory);
    if (3 + length + 1 > size)
        return 1;
    buffer[0] = drive;
    buffer[1] = ':';
    buffer[2] = '\\';
    std::memcpy(buffer + 3, directory, length + 1);
    return 0;
}

int change_dir(const char* path)
{
    Dos_Registers regs;
    regs.ds_dx = path;
    return Dos_Call(dos_change_dir, regs);
}

int full_path(char* buffer, const char* name, std::size_t size)
{
    char directory[path_capacity];
    if (current_dir(directory, sizeof directory) != 0)
        return 1;
    std::size_t dir_length = std::strlen(directory);
    bool at_root = dir_length == 3;  // "C:\" ends in its backslash already
    std::size_t name_length = std::strlen(name);
    std::size_t separator = at_root ? 0 : 1;
    if (dir_length + separator + name_length + 1 > size)
        return 1;
    std::memcpy(buffer, directory, dir_length);
    if (!at_root)
        buffer[dir_length] = '\\';
    std::memcpy(buffer + dir_length + separator, name, name_length + 1);
    return 0;
}

int find_first(const char* pattern, unsigned char mask, Dir_Entry* record)
{
    Set_Transfer_Area(record);
    Dos_Registers regs;
    regs.cx = mask;
    regs.ds_dx = pattern;
    if (Dos_Call(dos_find_first, regs) != 0)
        return regs.ax == dos_no_more_files || regs.ax == dos_file_not_found ? search_empty : search_refused;
    Take_Entry(record);
    return 0;
}

int find_next(Dir_Entry* record)
{
    Set_Transfer_Area(record);
    Dos_Registers regs;
    if (Dos_Call(dos_find_next, regs) != 0)
        return 1;
    Take_Entry(record);
    return 0;
}

void find_close(Dir_Entry*)
{
    // DOS holds nothing for a search: its state is all in the record.
}
