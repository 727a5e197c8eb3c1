// The kernel's interface file systems (proc, sysfs, cgroup and the like):
// their files are the kernel's state, not data on a disk, their sizes are
// not bytes stored anywhere (proc's kcore is the whole address space), and
// their directories come and go while a walk runs. A subdirectory that is
// the root of one is entered as an empty directory; the start directory is
// walked whatever it is.
#pragma once

// Whether the directory fd, entered from the directory parent_fd (a
// descriptor or AT_FDCWD), is the root of a kernel interface file system;
// false where the system cannot tell.
bool Is_Kernel_Fs_Root(int parent_fd, int fd);
