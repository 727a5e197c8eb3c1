// Character widths for the builds whose names are in a code page (DOS,
// OS/2), where every byte takes one column: there is no table to consult.
#include "term/char_widths.hpp"

int Char_Columns(char32_t)
{
    return -1;
}
