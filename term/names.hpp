// Names as a terminal shows them: control characters made harmless, and
// their width in the columns of the screen rather than in bytes.
#pragma once

#include <cstddef>
#include <string>

// name with every control character as '?': the bytes 0x00-0x1F and 0x7F,
// and the C1 controls U+0080-U+009F in UTF-8. Other bytes, valid UTF-8 or
// not, are kept.
std::string Safe_Name(const std::string& name);

// Whether name holds a control character that Safe_Name would replace.
bool Has_Controls(const std::string& name);

// The columns name takes on a terminal: each valid UTF-8 character as wide
// as it shows (0 for a combining mark, 2 for a wide CJK character or emoji),
// every other byte one column. A byte a column where the system cannot say.
std::size_t Name_Columns(const std::string& name);

// The blanks that fill name out to width columns.
int Padding(const std::string& name, std::size_t width);

// The start of the character that byte at of text belongs to: at itself,
// unless it continues a UTF-8 sequence.
std::size_t Character_Start(const std::string& text, std::size_t at);
