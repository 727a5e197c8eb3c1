#include "fs/win32_dirs.hpp"
#include "fs/fs.hpp"

#include <cerrno>
#include <cwchar>

namespace {

// Whether c may stand in a name Windows takes: none of the characters it
// reserves, no control character.
bool Nameable(wchar_t c)
{
    return c >= 0x20 && std::wcschr(L"<>:\"/\\|?*", c) == nullptr;
}

// How many entries of the directory dir Windows names name, which holds
// U+FFFD: where it stands for bytes that were not UTF-8, other bytes may
// have become the same name. A pattern's '?' matches any of them.
int Entries_Named(std::wstring_view dir, std::wstring_view name)
{
    std::wstring pattern(dir);
    for (wchar_t c : name)
        pattern += c == 0xFFFD ? L'?' : c;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    int count = 0;
    if (search == INVALID_HANDLE_VALUE)
        return count;
    do {
        count += name == found.cFileName ? 1 : 0;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return count;
}

// Windows lists names from file systems of other systems (a Linux share,
// Wine's drives) that it cannot take back: a name holding a character it
// reserves, which would be read as a separator, a stream or a pattern; or
// U+FFFD, where bytes that were not UTF-8 stood and which a name may also
// hold, so it is looked up, unless another entry bears it too. The reason
// a directory of dir so named cannot be entered; 0 where it can.
int Unnameable_Reason(std::wstring_view dir, std::wstring_view name)
{
    bool replaced = false;
    for (wchar_t c : name) {
        if (!Nameable(c))
            return EINVAL;
        replaced = replaced || c == 0xFFFD;
    }
    // A path past the limit is the scanner's to end the run for.
    if (!replaced || name.size() > Name_Room(dir.size()))
        return 0;
    if (Entries_Named(dir, name) > 1)
        return EILSEQ;
    std::wstring path = std::wstring(dir).append(name);
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Reason_Of(GetLastError());
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ENOTDIR;
}

}  // namespace

int Reason_Of(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    default:
        return EIO;  // a failing disk, a share gone, a device not ready
    }
}

int Search_End_Reason(DWORD error)
{
    return error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND ? 0 : Reason_Of(error);
}

unsigned char Attribute_Byte(DWORD attributes)
{
    unsigned char attrib = static_cast<unsigned char>(attributes & 0xFF);
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        attrib &= static_cast<unsigned char>(~attr_directory);
    return attrib;
}

HANDLE Open_Directory(const wchar_t* path, Reparse_Rule rule)
{
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (rule == reparse_refused ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE handle = CreateFileW(path, FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = Reason_Of(GetLastError());
        return nullptr;
    }
    FILE_ATTRIBUTE_TAG_INFO info;
    errno = ENOTDIR;
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
        errno = Reason_Of(GetLastError());
    } else if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
               (rule == reparse_followed || (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)) {
        return handle;
    }
    CloseHandle(handle);
    return nullptr;
}

HANDLE Find_First(const wchar_t* pattern, WIN32_FIND_DATAW& found)
{
    return FindFirstFileExW(pattern, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                            FIND_FIRST_EX_LARGE_FETCH);
}

int Examine_Found(std::wstring_view dir, const WIN32_FIND_DATAW& found, unsigned char& attrib,
                  std::uint64_t& size)
{
    size = std::uint64_t{found.nFileSizeHigh} << 32 | found.nFileSizeLow;
    int error = (attrib & attr_directory) != 0 ? Unnameable_Reason(dir, found.cFileName) : 0;
    if (error != 0) {
        attrib = 0;
        size = 0;
    }
    return error;
}

std::wstring Long_Form(const std::wstring& path)
{
    std::wstring form = path.starts_with(L"\\\\?\\") ? path
                        : path.starts_with(L"\\\\") ? L"\\\\?\\UNC\\" + path.substr(2)
                                                     : L"\\\\?\\" + path;
    if (!form.ends_with(L'\\'))
        form += L'\\';
    return form;
}
