// The report: the table of a finished run and the rendering of its figures.
#pragma once

#include "scan/run_state.hpp"

#include <string>

// Prints the table of the run state, or the empty-result message and ends
// the process with status 4 when the run found no bytes.
void Print_Report();

// value in decimal, with a comma between groups of three digits.
std::string Format_Number(Byte_Total value);
