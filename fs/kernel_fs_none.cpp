// Systems whose file-system types the binding cannot tell.
#include "fs/kernel_fs.hpp"

bool Is_Kernel_Fs_Root(int, int)
{
    return false;
}
