// What the C++ library's headers leave to the library itself: the members
// of std::string, which they declare as instantiated there, and the
// functions they call to throw. Without exceptions, each of those ends the
// program with its message.
#include "dos/runtime.hpp"

#include <string>

template class std::basic_string<char>;

namespace std {

void __throw_length_error(const char* what)
{
    Abort_Program(what);
}

void __throw_logic_error(const char* what)
{
    Abort_Program(what);
}

void __throw_out_of_range_fmt(const char* what, ...)
{
    Abort_Program(what);
}

void __throw_bad_alloc()
{
    Abort_Program("out of memory");
}

void __throw_bad_array_new_length()
{
    Abort_Program("out of memory");
}

}  // namespace std
