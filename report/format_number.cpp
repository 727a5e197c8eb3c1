#include "report/report.hpp"

Figure_Text Format_Number(std::uint64_t value)
{
    char digits[20];  // least significant first
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    Figure_Text figure{};
    std::size_t length = 0;
    for (int i = count - 1; i >= 0; --i) {
        figure.text[length++] = digits[i];
        if (i > 0 && i % 3 == 0)
            figure.text[length++] = ',';
    }
    figure.text[length] = '\0';
    return figure;
}
