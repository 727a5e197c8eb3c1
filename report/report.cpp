// The table: figures end in column 35, shares in column 44. A name wider
// than twelve columns stands on a line of its own, its figure below it.
#include "report/report.hpp"

#include "report/messages.hpp"
#include "term/names.hpp"
#include "term/term.hpp"

#include <cstdio>

namespace {

constexpr std::size_t short_name_limit = 12;

void Print_Share(std::uint64_t figure, std::uint64_t grand_total)
{
    if (figure == 0) {
        std::printf("    0.00%%\n");
        return;
    }
    double share = static_cast<double>(figure) / static_cast<double>(grand_total) * 100.0;
    std::printf("   %5.2f%%\n", share);
}

void Print_Long_Row(const std::string& name, std::uint64_t figure, std::uint64_t grand_total)
{
    std::printf(" %s\n", name.c_str());
    std::printf("%35s", Format_Number(figure).text);
    Print_Share(figure, grand_total);
}

}  // namespace

void Print_Table_Head(const std::string& start_dir, std::uint64_t files_total,
                      std::uint64_t grand_total)
{
    std::printf("\n%s%26s%9s\n", "Directory", "Total Usage", "% Usage");
    std::printf("%s%26s%9s\n", "---------", "-----------", "-------");
    std::string safe;
    const std::string& name = shown_name(start_dir, safe);
    if (Name_Columns(name) > short_name_limit) {
        Print_Long_Row(name, files_total, grand_total);
        return;
    }
    std::printf("%s%*s%23s", name.c_str(), Padding(name, short_name_limit), "",
                Format_Number(files_total).text);
    Print_Share(files_total, grand_total);
}

void Print_Table_Row(const std::string& name, std::uint64_t total, std::uint64_t grand_total)
{
    std::string safe;
    const std::string& shown = shown_name(name, safe);
    if (Name_Columns(shown) > short_name_limit) {
        Print_Long_Row(shown, total, grand_total);
        return;
    }
    // One blank less than the name's field and the figure's: a figure of 21
    // characters still ends in column 35, one of 20 prints as before.
    std::printf(" %s%*s %21s", shown.c_str(), Padding(shown, short_name_limit), "",
                Format_Number(total).text);
    Print_Share(total, grand_total);
}

void Print_Table_End(std::uint64_t grand_total)
{
    std::printf("%35s", "-----------");
    std::printf("\nTOTAL: %28s\n", Format_Number(grand_total).text);
}

void Print_No_Usage(const std::string& start_dir)
{
    std::string safe;
    std::printf(no_usage_format, shown_name(start_dir, safe).c_str());
}
