// Windows directory primitives that the Windows binding and the walk in
// threads share, so that both enter, search and examine alike. Paths given
// to Windows are in its long form (\\?\C:\WORK\, \\?\UNC\server\share\),
// which it rewrites nowhere; a directory's ends in a backslash. Every
// function may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <windows.h>

// The path limit of the Windows build and the walk in threads, decided
// here alone. The most UTF-16 units a path given to Windows may have: a
// counted string of 65,534 bytes; and the most a name in a directory may
// have, all a search record holds.
inline constexpr std::size_t longest_path = 32767;
inline constexpr std::size_t longest_name = MAX_PATH - 1;

// Whether a directory whose long form has dir_length units, its backslash
// included, may be stood in: a search pattern after it still fits.
inline bool Dir_Fits(std::size_t dir_length)
{
    return dir_length + 1 <= longest_path;
}

// The units a name in the directory whose long form has dir_length units
// may have, so that the name's own directory still fits (Dir_Fits).
inline std::size_t Name_Room(std::size_t dir_length)
{
    return Dir_Fits(dir_length + 1) ? longest_path - dir_length - 2 : 0;
}

// The errno value whose text says what the Windows error says, as the
// Linux build says it of the same fault.
int Reason_Of(DWORD error);

// The reason of a search that stopped: 0 at its end.
int Search_End_Reason(DWORD error);

// The attribute byte of the walk: the low eight bits, except that a reparse
// point (a symbolic link, a junction, a mount point) is never a directory,
// so the walk does not follow links.
unsigned char Attribute_Byte(DWORD attributes);

// How a directory is opened: never through a reparse point, as the walk
// enters one; or as the process holds its current directory, which may be
// reached through one.
enum Reparse_Rule { reparse_refused, reparse_followed };

// Opens the directory at path (long form) as Windows holds a current
// directory: for traversal, others free to read and write in it but not to
// delete or rename it. Null, with errno set, where it cannot be, or is no
// directory, or, under reparse_refused, is a reparse point.
HANDLE Open_Directory(const wchar_t* path, Reparse_Rule rule);

// Opens a search of pattern (a directory's long form and a name or "*"
// after it) for the basic information, no 8.3 names, in large batches, and
// delivers its first entry into found. INVALID_HANDLE_VALUE with the
// error in GetLastError where it cannot be opened.
HANDLE Find_First(const wchar_t* pattern, WIN32_FIND_DATAW& found);

// Examines found, an entry a search of the directory dir (long form)
// delivered with the attribute byte attrib: its size, the length it records
// and not its allocation; and the reason it cannot be examined as the walk
// delivers it, 0 where it can: a directory Windows lists and cannot take
// back by its name, whose attrib and size become 0.
int Examine_Found(std::wstring_view dir, const WIN32_FIND_DATAW& found, unsigned char& attrib,
                  std::uint64_t& size);

// The long form of path, an absolute path in Windows' own form (C:\WORK,
// \\server\share\dir) or in long form, ending in a backslash.
std::wstring Long_Form(const std::wstring& path);
