// The mount and the request loop shared by the FUSE file systems of the
// tests and the benchmark.
#pragma once
#define FUSE_USE_VERSION 312
#include <fuse3/fuse_lowlevel.h>

// Mounts a read-only file system answering with ops at the mount point that
// fuse_argv names among libfuse's options (-f, -o ...; fuse_argv[0] is the
// program's name), returns to the caller's caller once it is mounted unless
// -f is given, serves requests until it is unmounted, and unmounts. The
// status: 0 after a clean unmount, 1 where it could not mount or serve, 2
// for options libfuse does not take.
int Serve(int fuse_argc, char **fuse_argv, const fuse_lowlevel_ops &ops);
