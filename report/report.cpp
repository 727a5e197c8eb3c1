// The table: figures end in column 35, shares in column 44. A name wider
// than twelve columns stands on a line of its own, its figure below it.
#include "report/names.hpp"
#include "report/report.hpp"
#include "scan/exit.hpp"
#include "term/term.hpp"

#include <cstdio>

namespace {

constexpr std::size_t short_name_limit = 12;

void Print_Share(Byte_Total figure)
{
    if (figure == 0) {
        std::printf("    0.00%%\n");
        return;
    }
    double share = static_cast<double>(figure) / static_cast<double>(run.grand_total) * 100.0;
    std::printf("   %5.2f%%\n", share);
}

void Print_Long_Row(const std::string& name, Byte_Total figure)
{
    std::printf(" %s\n", name.c_str());
    std::printf("%35s", Format_Number(figure).text);
    Print_Share(figure);
}

void Print_Start_Row()
{
    std::string safe;
    const std::string& name = shown_name(run.start_dir, safe);
    if (Name_Columns(name) > short_name_limit) {
        Print_Long_Row(name, run.files_total);
        return;
    }
    std::printf("%s%*s%23s", name.c_str(), Padding(name, short_name_limit), "",
                Format_Number(run.files_total).text);
    Print_Share(run.files_total);
}

void Print_Dir_Row(const Dir_Node& node)
{
    std::string safe;
    const std::string& name = shown_name(node.name, safe);
    if (Name_Columns(name) > short_name_limit) {
        Print_Long_Row(name, node.total);
        return;
    }
    // One blank less than the name's field and the figure's: a figure of 21
    // characters still ends in column 35, one of 20 prints as before.
    std::printf(" %s%*s %21s", name.c_str(), Padding(name, short_name_limit), "",
                Format_Number(node.total).text);
    Print_Share(node.total);
}

}  // namespace

void Print_Report()
{
    if (run.grand_total == 0) {
        std::string safe;
        std::printf(no_usage_format, shown_name(run.start_dir, safe).c_str());
        End_Run(exit_no_usage);
    }
    std::printf("\n%s%26s%9s\n", "Directory", "Total Usage", "% Usage");
    std::printf("%s%26s%9s\n", "---------", "-----------", "-------");
    Print_Start_Row();
    for (const Dir_Node* node = run.dir_list; node != nullptr; node = node->next)
        Print_Dir_Row(*node);
    std::printf("%35s", "-----------");
    std::printf("\nTOTAL: %28s\n", Format_Number(run.grand_total).text);
}
