#include "report/report.hpp"

std::string Format_Number(Byte_Total value)
{
    const std::string digits = std::to_string(value);
    std::size_t lead = digits.size() % 3;
    if (lead == 0)
        lead = 3;
    std::string text = digits.substr(0, lead);
    for (std::size_t group = lead; group < digits.size(); group += 3) {
        text += ',';
        text.append(digits, group, 3);
    }
    return text;
}
