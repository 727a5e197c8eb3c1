#include "mpi/bounds.hpp"

namespace {

// Reads whole seconds from 1 to most_bound_seconds at text, moving text past
// them; 0 where there are none such.
int Read_Seconds(const char*& text)
{
    int seconds = 0;
    const char* at = text;
    for (; *at >= '0' && *at <= '9'; ++at) {
        seconds = seconds * 10 + (*at - '0');
        if (seconds > most_bound_seconds)
            return 0;
    }
    text = at;
    return seconds;
}

}  // namespace

bool Read_Bounds(const char* text, Job_Bounds& bounds)
{
    if (text == nullptr)
        return true;
    Job_Bounds read = bounds;
    read.answer = Read_Seconds(text);
    if (*text == ',') {
        ++text;
        read.file_system = Read_Seconds(text);
    }
    if (*text != '\0' || read.answer == 0 || read.file_system == 0)
        return false;
    bounds = read;
    return true;
}
