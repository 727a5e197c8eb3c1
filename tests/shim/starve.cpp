// A test shim, loaded with LD_PRELOAD, that makes memory run out mid-run:
// once the process has entered KELVO_STARVE_AFTER directories (1 where
// unset) by openat2, as the walk enters them and nothing else here does,
// every malloc, calloc and realloc fails.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/syscall.h>

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);

namespace {

using Syscall = long (*)(long, ...);
Syscall real_syscall = nullptr;
std::atomic<long> entered{0};
long entered_before_starving = 1;

__attribute__((constructor)) void Start()
{
    real_syscall = reinterpret_cast<Syscall>(dlsym(RTLD_NEXT, "syscall"));
    if (const char* after = std::getenv("KELVO_STARVE_AFTER"))
        entered_before_starving = std::atol(after);
}

bool Starving()
{
    if (entered.load(std::memory_order_relaxed) < entered_before_starving)
        return false;
    errno = ENOMEM;
    return true;
}

}  // namespace

extern "C" long syscall(long number, ...)
{
    va_list arguments;
    va_start(arguments, number);
    long a[6];
    for (long& argument : a)
        argument = va_arg(arguments, long);
    va_end(arguments);
    if (number == SYS_openat2)
        entered.fetch_add(1, std::memory_order_relaxed);
    return real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

extern "C" void* malloc(std::size_t size)
{
    return Starving() ? nullptr : __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size)
{
    return Starving() ? nullptr : __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, std::size_t size)
{
    return Starving() ? nullptr : __libc_realloc(block, size);
}
