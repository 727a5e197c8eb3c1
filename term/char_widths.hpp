// The columns a character takes on a terminal, from a table in the source,
// so that no locale of the system decides the layout.
#pragma once

// The columns c takes on a terminal that reads UTF-8, as under C.UTF-8: 0
// for a combining mark or a zero-width character, 2 for a wide CJK
// character or emoji, 1 for any other, one that cannot be shown included.
// -1 in a build whose names are bytes of a code page (DOS, OS/2): the
// caller counts a byte a column there.
int Char_Columns(char32_t c);
