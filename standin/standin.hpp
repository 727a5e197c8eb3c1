// What a program on the stand-in platform does before it starts: build the
// volume and give its standard streams the text behaviour of DOS and OS/2.
#pragma once

// Builds the volume from a description file, one instruction a line; paths
// are absolute and in long names, missing parents are made as plain
// directories (0x10), and entries keep the order of the lines:
//   dir ATTRIB PATH              a directory; ATTRIB has the 0x10 bit
//   file ATTRIB SIZE[/ALLOC] PATH  a file; ALLOC is the room it takes on the
//                                disk, SIZE rounded up to 2048 if not given
//   locked PATH                  a directory that cannot be entered
//   find-first-fails CODE PATH   a search of the directory PATH fails with
//                                the error CODE (int 21h 4Eh, DosFindFirst)
//   cd PATH                      the current drive, and its current directory,
//                                set once the volume is built
//   find-first-answers 275       DosFindFirst answers 275 where it succeeds
//   memory BYTES                 the program may hold at most BYTES from
//                                new at once, besides the volume
// ATTRIB and the sizes are numbers as C writes them (0x12, 18). Blank lines
// and lines beginning with # are passed over. Returns 0, or prints what is
// wrong on standard error and returns non-zero.
int Load_Volume(const char* file_name);

// From here on, new fails when the program would hold more than the
// volume's memory instruction lets it.
void Start_Memory_Limit();

// Replaces stdout and stderr by streams that write every newline as a
// carriage return and a line feed; stderr unbuffered, stdout buffered.
// Returns 0, or non-zero when the streams cannot be made.
int Use_Text_Streams();
