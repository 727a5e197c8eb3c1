// The report: the table of a finished run and the rendering of its figures.
#pragma once

#include "scan/run_state.hpp"

// Prints the table of the run state, or the empty-result message and ends
// the process with status 4 when the run found no bytes.
void Print_Report();

// A figure as the table shows it, held in place: printing a table takes no
// memory, so memory that runs out ends a run before its first row.
struct Figure_Text {
    char text[27];  // up to 18,446,744,073,709,551,615 and the terminator
};

// value in decimal, with a comma between groups of three digits.
Figure_Text Format_Number(Byte_Total value);
