// Windows binding of the file-system services. The binding keeps its own
// current directory, as an absolute path in Windows' long form
// (\\?\C:\WORK\, \\?\UNC\server\share\dir\), and never moves the process's.
// Windows rewrites no path of that form: a trailing dot or blank and a name
// like a device (aux, nul) stay what they are, and a path may be as long as
// Windows holds, whatever the depth. Every directory the walk stands in or
// below is held open as Windows holds a current directory, without leave to
// delete or rename it, so none can be swapped for a link while the walk is
// in it. Searches are FindFirstFileExW of the basic information (no 8.3
// names), fetched in large batches. Names and paths cross this file as
// WTF-8 (fs/wtf8.hpp), paths in Windows' own absolute form: C:\WORK, C:\ at
// a root, \\server\share\dir.
#include "fs/fs.hpp"
#include "fs/wtf8.hpp"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// The most UTF-16 units a path given to Windows may have: a counted string
// of 65,534 bytes. The long form of a directory, a search pattern after it,
// must fit.
constexpr std::size_t longest_path = 32767;

// One UTF-16 unit takes at most three bytes of UTF-8 (a surrogate pair, two
// units, takes four), so the byte limits hold every path and name Windows can
// deliver.
static_assert(path_capacity >= 3 * longest_path + 1);
static_assert(name_capacity >= 3 * (MAX_PATH - 1) + 1);

// Each level of the walk keeps a search record and two frames on the stack,
// and every level adds at least a backslash and one character to the path;
// the run keeps two paths there besides. The stack the program is linked with
// (CMakeLists.txt) holds the deepest walk with room to spare.
constexpr std::size_t deepest_walk = longest_path / 2;
constexpr std::size_t frame_allowance = 256;
static_assert(deepest_walk * (sizeof(Dir_Entry) + frame_allowance) + 2 * path_capacity + (1 << 20) <=
              KELVO_STACK_RESERVE);

// The current directory in long form, ending in a backslash, with room for
// a name or a search pattern after it; and as the program shows it.
wchar_t here[longest_path + MAX_PATH + 1];
std::size_t here_length = 0;
char here_text[path_capacity];
std::size_t here_text_length = 0;

// The directories from the one the walk started from, or was last sent to
// by its absolute path, down to the current one: each with its handle (none
// for the process's own current directory, which the process holds) and
// where its path ends.
struct Level {
    HANDLE handle;
    std::size_t length;
    std::size_t text_length;
};
std::vector<Level> levels;

struct Win32_Search {
    HANDLE handle;
    unsigned char mask;
};
static_assert(sizeof(Win32_Search) <= sizeof(Dir_Entry::search));

Win32_Search* search_of(Dir_Entry* record)
{
    return std::launder(reinterpret_cast<Win32_Search*>(record->search));
}

// The errno value whose text says what the Windows error says, as the
// Linux build says it of the same fault.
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

// The reason of a search that stopped: 0 at its end.
int Search_End_Reason(DWORD error)
{
    return error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND ? 0 : Reason_Of(error);
}

// The attribute byte: the low eight bits, except that a reparse point (a
// symbolic link, a junction, a mount point) is never a directory, so the
// walk does not follow links.
unsigned char Attribute_Byte(DWORD attributes)
{
    unsigned char attrib = static_cast<unsigned char>(attributes & 0xFF);
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        attrib &= static_cast<unsigned char>(~attr_directory);
    return attrib;
}

// Whether c may stand in a name Windows takes: none of the characters it
// reserves, no control character.
bool Nameable(wchar_t c)
{
    return c >= 0x20 && std::wcschr(L"<>:\"/\\|?*", c) == nullptr;
}

// How many entries of the current directory Windows names name, which
// holds U+FFFD: where it stands for bytes that were not UTF-8, other bytes
// may have become the same name. A pattern's '?' matches any of them.
int Entries_Named(const wchar_t* name, std::size_t length)
{
    for (std::size_t i = 0; i <= length; ++i)
        here[here_length + i] = name[i] == 0xFFFD ? L'?' : name[i];
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(here, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    here[here_length] = L'\0';
    int count = 0;
    if (search == INVALID_HANDLE_VALUE)
        return count;
    do {
        count += std::wcscmp(found.cFileName, name) == 0 ? 1 : 0;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return count;
}

// Windows lists names from file systems of other systems (a Linux share,
// Wine's drives) that it cannot take back: a name holding a character it
// reserves, which would be read as a separator, a stream or a pattern; or
// U+FFFD, where bytes that were not UTF-8 stood and which a name may also
// hold, so it is looked up, unless another entry bears it too. The reason
// a directory of the current one so named cannot be entered; 0 where it
// can.
int Unnameable_Reason(const wchar_t* name, std::size_t length)
{
    bool replaced = false;
    for (std::size_t i = 0; i < length; ++i) {
        if (!Nameable(name[i]))
            return EINVAL;
        replaced = replaced || name[i] == 0xFFFD;
    }
    // A path past the limit is the scanner's to end the run for.
    if (!replaced || here_length + length + 2 > longest_path)
        return 0;
    if (Entries_Named(name, length) > 1)
        return EILSEQ;
    std::wmemcpy(here + here_length, name, length + 1);
    DWORD attributes = GetFileAttributesW(here);
    DWORD error = GetLastError();
    here[here_length] = L'\0';
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Reason_Of(error);
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ENOTDIR;
}

void Fill_Record(const WIN32_FIND_DATAW& found, unsigned char attrib, Dir_Entry* record)
{
    std::size_t length = std::wcslen(found.cFileName);
    std::size_t bytes = To_Wtf8(found.cFileName, length, record->name, sizeof record->name - 1);
    record->name[bytes] = '\0';  // it fits: see name_capacity
    record->attrib = attrib;
    record->size = std::uint64_t{found.nFileSizeHigh} << 32 | found.nFileSizeLow;
    record->error = (attrib & attr_directory) != 0 ? Unnameable_Reason(found.cFileName, length) : 0;
    if (record->error != 0) {
        record->attrib = 0;
        record->size = 0;
    }
}

// Fills record from found, and the entries after it, with the first entry the
// mask lets through; non-zero when the search ends first, with errno 0 at
// its end and the reason where it failed.
int Deliver_From(WIN32_FIND_DATAW& found, Dir_Entry* record)
{
    Win32_Search* search = search_of(record);
    do {
        unsigned char attrib = Attribute_Byte(found.dwFileAttributes);
        if (Mask_Delivers(attrib, search->mask)) {
            Fill_Record(found, attrib, record);
            return 0;
        }
    } while (FindNextFileW(search->handle, &found));
    errno = Search_End_Reason(GetLastError());
    return 1;
}

// Opens the directory at path (long form) as Windows holds a current
// directory: for traversal, others free to read and write in it but not to
// delete or rename it. Null, with errno set, where it cannot be, or is no
// directory, or is a reparse point, which is not followed.
HANDLE Open_Level(const wchar_t* path)
{
    HANDLE handle = CreateFileW(path, FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = Reason_Of(GetLastError());
        return nullptr;
    }
    FILE_ATTRIBUTE_TAG_INFO info;
    errno = ENOTDIR;
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
        errno = Reason_Of(GetLastError());
    } else if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
               (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return handle;
    }
    CloseHandle(handle);
    return nullptr;
}

// Leaves every level below the one at depth.
void Leave_To(std::size_t depth)
{
    while (levels.size() > depth + 1) {
        CloseHandle(levels.back().handle);
        levels.pop_back();
    }
    here_length = levels.back().length;
    here[here_length] = L'\0';
    here_text_length = levels.back().text_length;
    here_text[here_text_length] = '\0';
}

// Whether the text of a path ends in its separator, as a root's does.
bool Ends_In_Separator(const char* text, std::size_t length)
{
    return length > 0 && text[length - 1] == '\\';
}

// Makes the directory name of the current one current.
int Enter(const char* name, std::size_t name_length)
{
    // Room for the name, its backslash and a search pattern.
    std::size_t room = here_length + 2 <= longest_path ? longest_path - here_length - 2 : 0;
    std::size_t units = From_Wtf8(name, name_length, here + here_length, room);
    std::size_t separator = Ends_In_Separator(here_text, here_text_length) ? 0 : 1;
    std::size_t text_length = here_text_length + separator + name_length;
    if (units == wtf8_fails || units == 0 || text_length >= sizeof here_text) {
        here[here_length] = L'\0';
        errno = ENAMETOOLONG;
        return 1;
    }
    here[here_length + units] = L'\\';
    here[here_length + units + 1] = L'\0';
    HANDLE handle = Open_Level(here);
    if (handle == nullptr) {
        here[here_length] = L'\0';
        return 1;
    }
    here_length += units + 1;
    if (separator != 0)
        here_text[here_text_length] = '\\';
    std::memcpy(here_text + here_text_length + separator, name, name_length + 1);
    here_text_length = text_length;
    levels.push_back({handle, here_length, here_text_length});
    return 0;
}

// The long form of path, an absolute path in Windows' own form or in long
// form, ending in a backslash.
std::wstring Long_Form(const std::wstring& path)
{
    std::wstring form = path.starts_with(L"\\\\?\\") ? path
                        : path.starts_with(L"\\\\") ? L"\\\\?\\UNC\\" + path.substr(2)
                                                     : L"\\\\?\\" + path;
    if (!form.ends_with(L'\\'))
        form += L'\\';
    return form;
}

// Makes the directory at the long path form, shown as text, the one the
// walk stands in, held by handle. False where either does not fit.
bool Set_Start(const std::wstring& form, const char* text, HANDLE handle)
{
    std::size_t text_length = std::strlen(text);
    if (form.size() + 1 > longest_path || text_length >= sizeof here_text) {
        if (handle != nullptr)
            CloseHandle(handle);
        errno = ENAMETOOLONG;
        return false;
    }
    if (!levels.empty())
        Leave_To(0);
    if (!levels.empty() && levels.front().handle != nullptr)
        CloseHandle(levels.front().handle);
    std::wmemcpy(here, form.c_str(), form.size() + 1);
    here_length = form.size();
    std::memcpy(here_text, text, text_length + 1);
    here_text_length = text_length;
    levels.assign(1, {handle, here_length, here_text_length});
    return true;
}

// Makes the directory at path, absolute in Windows' own form, the one the
// walk stands in, with no level above it.
int Go_To(const char* path)
{
    std::size_t length = std::strlen(path);
    std::wstring wide(length, L'\0');
    std::size_t units = From_Wtf8(path, length, wide.data(), wide.size());
    if (units == wtf8_fails) {
        errno = EINVAL;
        return 1;
    }
    wide.resize(units);
    std::wstring form = Long_Form(wide);
    if (form.size() + 1 > longest_path) {
        errno = ENAMETOOLONG;
        return 1;
    }
    HANDLE handle = Open_Level(form.c_str());
    return handle != nullptr && Set_Start(form, path, handle) ? 0 : 1;
}

// Takes the process's current directory for the binding's, the first time
// it is asked for.
bool Start_Here()
{
    if (!levels.empty())
        return true;
    DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring wide(size, L'\0');
    DWORD length = size == 0 ? 0 : GetCurrentDirectoryW(size, wide.data());
    if (length == 0 || length >= size) {
        errno = Reason_Of(GetLastError());
        return false;
    }
    wide.resize(length);
    // A long form the process was started in is shown in the short one.
    std::wstring shown = wide.starts_with(L"\\\\?\\UNC\\")               ? L"\\\\" + wide.substr(8)
                         : wide.starts_with(L"\\\\?\\") && wide[5] == L':' ? wide.substr(4)
                                                                          : wide;
    std::string text(3 * shown.size() + 1, '\0');
    std::size_t bytes = To_Wtf8(shown.data(), shown.size(), text.data(), text.size());
    text.resize(bytes);
    return Set_Start(Long_Form(wide), text.c_str(), nullptr);
}

// The level whose path is path, or none (levels.size()).
std::size_t Level_Of(const char* path)
{
    std::size_t length = std::strlen(path);
    for (std::size_t depth = levels.size(); depth-- > 0;) {
        if (levels[depth].text_length == length && std::memcmp(here_text, path, length) == 0)
            return depth;
    }
    return levels.size();
}

// Where path names a directory of the current one, its name; else null.
const char* Name_Below_Here(const char* path)
{
    if (std::strncmp(path, here_text, here_text_length) != 0)
        return nullptr;
    const char* name = path + here_text_length;
    if (!Ends_In_Separator(here_text, here_text_length) && *name++ != '\\')
        return nullptr;
    return *name != '\0' && std::strchr(name, '\\') == nullptr ? name : nullptr;
}

}  // namespace

int current_dir(char* buffer, std::size_t size)
{
    if (!Start_Here() || here_text_length >= size)
        return 1;
    std::memcpy(buffer, here_text, here_text_length + 1);
    return 0;
}

// A directory above the walk's, or the one it came from, is still held
// open, so it is still the directory it was: returning to it opens nothing.
int change_dir(const char* path)
{
    if (!Start_Here())
        return 1;
    if (std::strcmp(path, "..") == 0) {
        if (levels.size() < 2) {
            errno = ENOENT;
            return 1;
        }
        Leave_To(levels.size() - 2);
        return 0;
    }
    if (std::size_t depth = Level_Of(path); depth < levels.size()) {
        Leave_To(depth);
        return 0;
    }
    if (const char* name = Name_Below_Here(path))
        return Enter(name, std::strlen(name));
    return Go_To(path);
}

int full_path(char* buffer, const char* name, std::size_t size)
{
    if (!Start_Here())
        return 1;
    std::size_t name_length = std::strlen(name);
    std::size_t units = From_Wtf8(name, name_length, static_cast<wchar_t*>(nullptr), wtf8_fails);
    std::size_t separator = Ends_In_Separator(here_text, here_text_length) ? 0 : 1;
    std::size_t length = here_text_length + separator + name_length;
    // As a directory, with its backslash and a search pattern after it.
    if (units == wtf8_fails || here_length + units + 2 > longest_path || length >= size) {
        errno = ENAMETOOLONG;
        return 1;
    }
    std::memcpy(buffer, here_text, here_text_length);
    if (separator != 0)
        buffer[here_text_length] = '\\';
    std::memcpy(buffer + here_text_length + separator, name, name_length + 1);
    return 0;
}

int find_first(const char* pattern, unsigned char mask, Dir_Entry* record)
{
    Win32_Search* search = new (record->search) Win32_Search{INVALID_HANDLE_VALUE, mask};
    if (!Start_Here())
        return search_empty;
    std::size_t units = 1;
    here[here_length] = L'*';
    if (std::strcmp(pattern, "*.*") != 0)
        units = From_Wtf8(pattern, std::strlen(pattern), here + here_length, MAX_PATH);
    if (units == wtf8_fails) {
        here[here_length] = L'\0';
        errno = EINVAL;
        return search_empty;
    }
    here[here_length + units] = L'\0';
    WIN32_FIND_DATAW found;
    search->handle = FindFirstFileExW(here, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                      FIND_FIRST_EX_LARGE_FETCH);
    DWORD error = GetLastError();
    here[here_length] = L'\0';
    if (search->handle == INVALID_HANDLE_VALUE) {
        errno = Search_End_Reason(error);
        return search_empty;
    }
    if (Deliver_From(found, record) != 0) {
        int reason = errno;
        find_close(record);
        errno = reason;
        return search_empty;
    }
    return 0;
}

int find_next(Dir_Entry* record)
{
    WIN32_FIND_DATAW found;
    if (!FindNextFileW(search_of(record)->handle, &found)) {
        errno = Search_End_Reason(GetLastError());
        return 1;
    }
    return Deliver_From(found, record);
}

void find_close(Dir_Entry* record)
{
    Win32_Search* search = search_of(record);
    if (search->handle != INVALID_HANDLE_VALUE && search->handle != nullptr)
        FindClose(search->handle);
    search->handle = INVALID_HANDLE_VALUE;
}
