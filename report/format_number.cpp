/*
 * Turns 64-bit counts into text returned by value in a Figure_Text: exact with commas, or rounded
 * to a tenth of a binary unit.
 */
#include "report/report.hpp"

#include <cstdio>

Figure_Text Format_Number(std::uint64_t value)
{
    char digits[20];  // least significant first
    int count = 0;
    // The test comes last, so that 0 still gives one digit.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    Figure_Text figure{};
    std::size_t length = 0;
    for (int i = count - 1; i >= 0; --i) {
        figure.text[length++] = digits[i];
        // i digits are still to come: 1234567 gets commas at i = 6 and i = 3.
        if (i > 0 && i % 3 == 0)
            figure.text[length++] = ',';
    }
    figure.text[length] = '\0';
    return figure;
}

Figure_Text Format_Binary(std::uint64_t bytes)
{
    constexpr const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    constexpr int last_unit = sizeof units / sizeof units[0] - 1;
    Figure_Text figure{};
    if (bytes < 1024) {
        std::snprintf(figure.text, sizeof figure.text, "%u B", static_cast<unsigned>(bytes));
        return figure;
    }
    double value = static_cast<double>(bytes);
    int unit = 0;
    // On to the next unit where this one would round to 1024.0.
    while (unit < last_unit && value >= 1023.95) {
        // 1,048,575 bytes are 1023.999 KiB here, so they divide once more and print as 1.0 MiB.
        value /= 1024;
        ++unit;
    }
    std::snprintf(figure.text, sizeof figure.text, "%.1f %s", value, units[unit]);
    return figure;
}
