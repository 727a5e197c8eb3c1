// The report: the table of a finished run and the rendering of its figures.
// The caller hands in what the table shows, a part at a time, so that
// printing it takes no memory: memory that runs out ends a run before its
// first row.
#pragma once

#include <cstdint>
#include <string>

// The table's head and its first row, the files lying directly in
// start_dir. grand_total, here and below: the sum every share is of, not 0.
void Print_Table_Head(const std::string& start_dir, std::uint64_t files_total,
                      std::uint64_t grand_total);
// The row of one immediate subdirectory, in the order they are handed in.
void Print_Table_Row(const std::string& name, std::uint64_t total, std::uint64_t grand_total);
// The rule and the TOTAL line that end the table.
void Print_Table_End(std::uint64_t grand_total);

// The message of a run that found no bytes under start_dir, in place of the
// table.
void Print_No_Usage(const std::string& start_dir);

// A figure as the report shows it, held in place.
struct Figure_Text {
    char text[27];  // up to 18,446,744,073,709,551,615 and the terminator
};

// value in decimal, with a comma between groups of three digits.
Figure_Text Format_Number(std::uint64_t value);

// bytes in binary units, to a tenth: "0 B", "1023 B", "1.0 KiB", "4.5 GiB",
// up to "16.0 EiB".
Figure_Text Format_Binary(std::uint64_t bytes);
