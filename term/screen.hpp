// The platform's side of what progress.cpp keeps for the builds that take a
// stream for a terminal (POSIX, Windows): the line it rewrites on standard
// error and the lines it writes there. The file that implements the rest
// of term.hpp for the platform implements this too (posix.cpp, win32.cpp).
#pragma once

#include <cstddef>
#include <string>

// Whether standard error is a terminal that can rewrite a line.
bool Can_Rewrite_Line();

// The columns the line may take without wrapping, so that a return always
// reaches its start; 0 when the terminal does not say.
std::size_t Line_Room();

// What draws line in place of the one drawn before, of drawn columns (0 for
// none), from the start of the line; and what erases that one.
std::string Drawn_Over(const std::string& line, std::size_t drawn);
std::string Erased(std::size_t drawn);

// Writes text on standard error as it stands; any thread. Returns 0 where
// all of it arrived, or the reason it did not.
int Put_Error(const std::string& text);
