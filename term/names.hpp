// Names as a terminal shows them: control characters made harmless, and
// their width in the columns of the screen rather than in bytes.
#pragma once

#include <cstddef>
#include <string>

// name with every control character as '?': the C0 and C1 controls and
// DEL, whether as UTF-8 or as single bytes outside it (a lone 0x9B), and
// the bidirectional controls U+061C, U+200E, U+200F, U+202A-U+202E and
// U+2066-U+2069. Other bytes, valid UTF-8 or not, are kept.
std::string Safe_Name(const std::string& name);

// Whether name holds a control character that Safe_Name would replace.
bool Has_Controls(const std::string& name);

// The columns name takes on a terminal: each valid UTF-8 character as wide
// as it shows (Char_Columns), every other byte one column. A byte a column
// throughout in a build whose names are in a code page.
std::size_t Name_Columns(const std::string& name);

// The blanks that fill name out to width columns.
int Padding(const std::string& name, std::size_t width);

// The start of the character that byte at of text belongs to: at itself,
// unless it continues a UTF-8 sequence.
std::size_t Character_Start(const std::string& text, std::size_t at);
