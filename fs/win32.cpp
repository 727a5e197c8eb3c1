// Windows binding of the file-system services: the wide-character calls
// GetCurrentDirectoryW, SetCurrentDirectoryW, GetFullPathNameW and
// FindFirstFileW/FindNextFileW/FindClose. Names and paths cross this file as
// UTF-8, so the scanner and the report keep working on byte strings. Paths are
// Windows' own absolute form: C:\WORK, and C:\ at a root.
#include "fs/fs.hpp"

#include <cstring>
#include <cwchar>
#include <new>
#include <windows.h>

namespace {

// The longest directory path Windows makes current, in UTF-16 units: a
// MAX_PATH buffer keeps a trailing backslash and the terminator besides.
constexpr DWORD longest_dir_path = MAX_PATH - 2;

// One UTF-16 unit takes at most three bytes of UTF-8 (a surrogate pair, two
// units, takes four), so the byte limits hold every path and name Windows can
// deliver: the longest current directory, and the longest cFileName.
static_assert(path_capacity >= 3 * longest_dir_path + 1);
static_assert(name_capacity >= 3 * (MAX_PATH - 1) + 1);

// Each level of the walk keeps one Dir_Entry on the stack, and every level
// adds at least a backslash and one character to the path, so the deepest
// tree has longest_dir_path / 2 levels. Allowing a generous frame besides the
// record, it stays far below the 1 MiB stack the program is linked with
// (CMakeLists.txt), the default of Windows programs.
constexpr std::size_t stack_reserve = 1 << 20;
static_assert(longest_dir_path / 2 * (sizeof(Dir_Entry) + 1024) < stack_reserve / 2);

struct Win32_Search {
    HANDLE handle;
    unsigned char mask;
};
static_assert(sizeof(Win32_Search) <= sizeof(Dir_Entry::search));

Win32_Search* search_of(Dir_Entry* record)
{
    return std::launder(reinterpret_cast<Win32_Search*>(record->search));
}

// Converts terminated UTF-8 into a terminated wide string of at most size
// units; false when it does not fit or is not UTF-8.
bool To_Wide(const char* text, wchar_t* wide, int size)
{
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, size) != 0;
}

// Converts a terminated wide string into terminated UTF-8 of at most size
// bytes; false when it does not fit.
bool To_Utf8(const wchar_t* wide, char* text, std::size_t size)
{
    return WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, static_cast<int>(size), nullptr,
                               nullptr) != 0;
}

// The attribute byte: the low eight bits, except that a reparse point (a
// symbolic link or a junction) is never a directory, so the walk does not
// follow links.
unsigned char Attribute_Byte(DWORD attributes)
{
    unsigned char attrib = static_cast<unsigned char>(attributes & 0xFF);
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        attrib &= static_cast<unsigned char>(~attr_directory);
    return attrib;
}

// As DOS does it: an entry is delivered only when each of its hidden, system
// and directory bits is in the mask.
bool In_Mask(unsigned char attrib, unsigned char mask)
{
    constexpr unsigned char searched = attr_hidden | attr_system | attr_directory;
    return (attrib & searched & ~mask) == 0;
}

// Fills record from found, and the entries after it, with the first entry the
// mask lets through; non-zero when the search ends first.
int Deliver_From(WIN32_FIND_DATAW& found, Dir_Entry* record)
{
    Win32_Search* search = search_of(record);
    do {
        unsigned char attrib = Attribute_Byte(found.dwFileAttributes);
        if (In_Mask(attrib, search->mask) &&
            To_Utf8(found.cFileName, record->name, sizeof record->name)) {
            record->attrib = attrib;
            record->size = std::uint64_t{found.nFileSizeHigh} << 32 | found.nFileSizeLow;
            return 0;
        }
    } while (FindNextFileW(search->handle, &found));
    return 1;
}

// Ends a directory path in a backslash, which keeps a directory named like a
// device (aux, con, nul) a directory: without it Windows takes the device.
void Append_Backslash(wchar_t* path)
{
    std::size_t length = std::wcslen(path);
    if (length == 0 || path[length - 1] != L'\\')
        std::wcscpy(path + length, L"\\");
}

// Whether path ends in a backslash and name. Windows drops a trailing dot and
// reads a colon as a drive, so a Linux name such as "x." or "c:tmp" would lead
// to another directory than the one listed.
bool Ends_In_Name(const wchar_t* path, const wchar_t* name)
{
    std::size_t path_length = std::wcslen(path);
    std::size_t name_length = std::wcslen(name);
    return path_length > name_length && path[path_length - name_length - 1] == L'\\' &&
           std::wcscmp(path + path_length - name_length, name) == 0;
}

}  // namespace

int current_dir(char* buffer, std::size_t size)
{
    wchar_t wide[MAX_PATH];
    DWORD length = GetCurrentDirectoryW(MAX_PATH, wide);
    if (length == 0 || length >= MAX_PATH)
        return 1;
    char path[path_capacity];
    if (!To_Utf8(wide, path, sizeof path) || std::strlen(path) >= size)
        return 1;
    std::memcpy(buffer, path, std::strlen(path) + 1);
    return 0;
}

int change_dir(const char* path)
{
    wchar_t wide[MAX_PATH];
    if (!To_Wide(path, wide, MAX_PATH - 1))
        return 1;
    Append_Backslash(wide);
    return SetCurrentDirectoryW(wide) ? 0 : 1;
}

int full_path(char* buffer, const char* name, std::size_t size)
{
    wchar_t wide_name[MAX_PATH];
    if (!To_Wide(name, wide_name, MAX_PATH - 1))
        return 1;
    wchar_t as_dir[MAX_PATH];
    std::wcscpy(as_dir, wide_name);
    Append_Backslash(as_dir);
    wchar_t wide_path[MAX_PATH];
    DWORD length = GetFullPathNameW(as_dir, MAX_PATH, wide_path, nullptr);
    if (length < 2 || length > longest_dir_path + 1)
        return 1;
    wide_path[length - 1] = L'\0';
    if (!Ends_In_Name(wide_path, wide_name))
        return 1;
    return To_Utf8(wide_path, buffer, size) ? 0 : 1;
}

int find_first(const char* pattern, unsigned char mask, Dir_Entry* record)
{
    wchar_t wide_pattern[MAX_PATH] = L"*";
    if (std::strcmp(pattern, "*.*") != 0 && !To_Wide(pattern, wide_pattern, MAX_PATH))
        return 1;
    WIN32_FIND_DATAW found;
    Win32_Search* search =
        new (record->search) Win32_Search{FindFirstFileW(wide_pattern, &found), mask};
    if (search->handle == INVALID_HANDLE_VALUE)
        return 1;
    if (Deliver_From(found, record) != 0) {
        find_close(record);
        return 1;
    }
    return 0;
}

int find_next(Dir_Entry* record)
{
    WIN32_FIND_DATAW found;
    if (!FindNextFileW(search_of(record)->handle, &found))
        return 1;
    return Deliver_From(found, record);
}

void find_close(Dir_Entry* record)
{
    Win32_Search* search = search_of(record);
    if (search->handle != INVALID_HANDLE_VALUE && search->handle != nullptr)
        FindClose(search->handle);
    search->handle = INVALID_HANDLE_VALUE;
}
