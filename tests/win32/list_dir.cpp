// list_dir DIR: what Windows answers to a search of the directory DIR (a
// Windows path), as a yardstick for kelvo.exe where Wine may hide a fault:
// each name it delivers, one a line, in UTF-8. Status 0 where the search
// ended with "no more files", 1 where Windows reported an error opening or
// reading it, which the last line names ("error N").
#include <cstdio>
#include <string>
#include <windows.h>

namespace {

void Print_Name(const wchar_t* name)
{
    char text[4 * MAX_PATH];
    if (WideCharToMultiByte(CP_UTF8, 0, name, -1, text, sizeof text, nullptr, nullptr) != 0)
        std::printf("%s\n", text);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: list_dir DIR\n");
        return 2;
    }
    std::wstring pattern = std::wstring(L"\\\\?\\") + argv[1] + L"\\*";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        std::printf("error %lu\n", GetLastError());
        return 1;
    }
    do {
        Print_Name(found.cFileName);
    } while (FindNextFileW(search, &found));
    DWORD error = GetLastError();
    FindClose(search);
    if (error == ERROR_NO_MORE_FILES)
        return 0;
    std::printf("error %lu\n", error);
    return 1;
}
