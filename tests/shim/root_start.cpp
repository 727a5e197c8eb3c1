// A test shim, loaded with LD_PRELOAD, that makes KELVO_ROOT the root and
// the current directory of the program before it starts, once its
// libraries are loaded: the program then starts at "/", where the deepest
// chain a path can hold begins. Needs the right to chroot.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

__attribute__((constructor)) void start_at_root()
{
    const char* root = std::getenv("KELVO_ROOT");
    if (root == nullptr)
        return;
    if (chroot(root) != 0 || chdir("/") != 0) {
        std::perror("root_start shim");
        std::_Exit(125);
    }
}

}  // namespace
