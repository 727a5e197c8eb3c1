// The mount and the request loop shared by the FUSE file systems of the
// tests and the benchmark.
#pragma once
#define FUSE_USE_VERSION 312
#include <fuse3/fuse_lowlevel.h>

// Mounts a read-only file system answering with ops at the mount point
// that the arguments (libfuse's: the mount point, -f, -o ...) name, returns
// to the caller's caller once it is mounted unless -f is given, serves
// requests until it is unmounted, and unmounts. The status: 0 after a clean
// unmount, 1 where it could not mount or serve, 2 for arguments libfuse
// does not take.
int Serve(const char *program, int argc, char **argv, const fuse_lowlevel_ops &ops);
