#include "fs/kernel_fs.hpp"

#include <sys/stat.h>
#include <sys/vfs.h>

namespace {

// statfs's f_type of each kernel interface file system, as the kernel's
// magic numbers name them.
constexpr unsigned long kernel_fs_types[] = {
    0x9fa0,      // proc
    0x62656572,  // sysfs
    0x27e0eb,    // cgroup
    0x63677270,  // cgroup2
    0x64626720,  // debugfs
    0x74726163,  // tracefs
    0x73636673,  // securityfs
    0x1cd1,      // devpts
    0xcafe4a11,  // bpf
    0x6165676c,  // pstore
    0x62656570,  // configfs
    0x19800202,  // mqueue
    0xde5e81e4,  // efivarfs
    0x42494e4d,  // binfmt_misc
    0x65735543,  // fusectl
};

bool Is_Kernel_Fs(int fd)
{
    struct statfs info;
    if (fstatfs(fd, &info) != 0)
        return false;
    auto type = static_cast<unsigned long>(info.f_type) & 0xffffffffUL;
    for (unsigned long kernel_type : kernel_fs_types)
        if (type == kernel_type)
            return true;
    return false;
}

// Whether the two directories lie on different file systems.
bool Is_Mount_Root(int parent_fd, int fd)
{
    struct stat parent, here;
    return fstatat(parent_fd, ".", &parent, 0) == 0 && fstat(fd, &here) == 0 && parent.st_dev != here.st_dev;
}

}  // namespace

bool Is_Kernel_Fs_Root(int parent_fd, int fd)
{
    return Is_Kernel_Fs(fd) && Is_Mount_Root(parent_fd, fd);
}
