// DOS and OS/2 write no notes: their streams stay the design's, byte for
// byte, and KELVO.EXE links none of the texts.
#include "term/term.hpp"

void note(const char*, const char*, int) {}

void count_notes(unsigned) {}

unsigned notes_left_out()
{
    return 0;
}

void tell(const char*, const char*, int, bool, bool) {}
