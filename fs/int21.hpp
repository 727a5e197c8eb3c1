// The DOS function services of interrupt 21h that the DOS binding uses,
// reached through one call: int21 takes the registers the function reads and
// gives back the ones it writes. In KELVO.EXE it is an `int 21h` (dos/),
// a pointer being an offset in the program's one segment; in kelvo-dos the
// stand-in platform (standin/) answers it. The run-time of KELVO.EXE writes
// and exits through it too.
#pragma once

#include <cstddef>
#include <cstdint>

struct Dos_Registers {
    std::uint16_t ax = 0;         // in: AH the function, AL the status (4Ch); out: AL the drive
                                  // (19h), the bytes written (40h) or the error code
    std::uint16_t bx = 0;         // in: the handle (40h)
    std::uint16_t cx = 0;         // in: the search attributes (4Eh), the bytes to write (40h)
    std::uint8_t dl = 0;          // in: the drive, 0 for the current one, 1 for A (47h)
    const void* ds_dx = nullptr;  // in: a path (3Bh), a pattern (4Eh), the transfer area (1Ah)
                                  // or the bytes to write (40h)
    char* ds_si = nullptr;        // in: the buffer for the current directory (47h)
    bool carry = false;           // out: set when the function failed
};

void int21(Dos_Registers& regs);

enum Dos_Function : std::uint8_t {
    dos_current_drive = 0x19,  // AL: 0 for A
    dos_set_dta = 0x1A,        // DS:DX: the disk transfer area for find first / find next
    dos_change_dir = 0x3B,     // DS:DX: the path
    dos_write = 0x40,          // BX: the handle; CX: the count; DS:DX: the bytes
    dos_current_dir = 0x47,    // DL: the drive; DS:SI: the buffer
    dos_find_first = 0x4E,     // CX: the attributes; DS:DX: the pattern
    dos_find_next = 0x4F,      // continues the search held in the transfer area
    dos_exit = 0x4C,           // AL: the exit status
};

// The error codes of find first (4Eh) that mean no entry matched; any other,
// such as 03h (path not found), means the directory was not searched.
inline constexpr std::uint16_t dos_file_not_found = 0x02;
inline constexpr std::uint16_t dos_no_more_files = 0x12;

// 47h writes the directory without drive and leading backslash, terminated:
// at most this many bytes, the directory part of a 142-character path.
inline constexpr std::size_t dos_directory_size = 140;

// The disk transfer area as find first and find next leave it: 21 reserved
// bytes that carry the search, then the entry found.
inline constexpr std::size_t dta_reserved = 0;      // 21 bytes of search state
inline constexpr std::size_t dta_attrib = 21;       // 1 byte
inline constexpr std::size_t dta_time = 22;         // 2 bytes
inline constexpr std::size_t dta_date = 24;         // 2 bytes
inline constexpr std::size_t dta_size = 26;         // 4 bytes, least significant first
inline constexpr std::size_t dta_name = 30;         // 13 bytes: an 8.3 name, terminated
inline constexpr std::size_t dta_name_size = 13;
inline constexpr std::size_t dta_length = 43;
