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
// What it shares with the walk in threads, entering, searching and
// examining, lies in win32_dirs.hpp.
#include "fs/fs.hpp"
#include "fs/win32_dirs.hpp"
#include "fs/wtf8.hpp"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

namespace {

// One UTF-16 unit takes at most three bytes of UTF-8 (a surrogate pair, two
// units, takes four), so the byte limits hold every path and name Windows can
// deliver.
static_assert(path_capacity >= 3 * longest_path + 1);
static_assert(name_capacity >= 3 * longest_name + 1);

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

void Fill_Record(const WIN32_FIND_DATAW& found, unsigned char attrib, Dir_Entry* record)
{
    std::size_t length = std::wcslen(found.cFileName);
    std::size_t bytes = To_Wtf8(found.cFileName, length, record->name, sizeof record->name - 1);
    record->name[bytes] = '\0';  // it fits: see name_capacity
    record->error = Examine_Found({here, here_length}, found, attrib, record->size);
    record->attrib = attrib;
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
    std::size_t units = From_Wtf8(name, name_length, here + here_length, Name_Room(here_length));
    std::size_t separator = Ends_In_Separator(here_text, here_text_length) ? 0 : 1;
    std::size_t text_length = here_text_length + separator + name_length;
    if (units == wtf8_fails || units == 0 || text_length >= sizeof here_text) {
        here[here_length] = L'\0';
        errno = ENAMETOOLONG;
        return 1;
    }
    here[here_length + units] = L'\\';
    here[here_length + units + 1] = L'\0';
    HANDLE handle = Open_Directory(here, reparse_refused);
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

// Makes the directory at the long path form, shown as text, the one the
// walk stands in, held by handle. False where either does not fit.
bool Set_Start(const std::wstring& form, const char* text, HANDLE handle)
{
    std::size_t text_length = std::strlen(text);
    if (!Dir_Fits(form.size()) || text_length >= sizeof here_text) {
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
    if (!Dir_Fits(form.size())) {
        errno = ENAMETOOLONG;
        return 1;
    }
    HANDLE handle = Open_Directory(form.c_str(), reparse_refused);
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

char path_separator()
{
    return '\\';
}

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
    if (units == wtf8_fails || units > Name_Room(here_length) || length >= size) {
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
    search->handle = Find_First(here, found);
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
