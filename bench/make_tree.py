#!/usr/bin/env python3
"""Makes the benchmark's trees. Every file is sparse: it has its length but
no data, so a million of them take little more than their inodes.

  make_tree.py big DIR     1,000,000 entries in 52,110 directories, four levels
  make_tree.py share DIR   100,000 entries in 5,210 directories, three levels
  make_tree.py even DIR    200,000 entries in 5,210 directories, three levels
  make_tree.py lopsided DIR  200,000 entries, nine in ten below one of ten
                           directories at the top
  make_tree.py flat DIR    one directory of 200,000 files, at DIR/files
  make_tree.py subdirs DIR 100,000 subdirectories of one file each
  make_tree.py wide DIR    1,000,000 empty subdirectories
  make_tree.py chain DIR   a chain of 2,000 directories "d", one file in each
  make_tree.py small DIR   ten files in two directories
  make_tree.py mirror SRC DIR  SRC's directories, links and file lengths
"""
import os
import random
import sys

# Directories per level below the top: 10 + 100 + 2,000 + 50,000.
FANOUT = (10, 10, 20, 25)
BIG_ENTRIES = 1_000_000
# The tree seen through the slow file system: 10 + 200 + 5,000.
SHARE_FANOUT = (10, 20, 25)
SHARE_ENTRIES = 100_000
LINK_SHARE = 50  # one entry in LINK_SHARE is a symbolic link
# The trees of the many-client benchmark (bench/mpi.sh): the share's shape
# with twice the entries, and one whose first top directory holds most of
# them, 40 by 25 directories below it, the other nine 4 by 5 each.
MANY_ENTRIES = 200_000
LOPSIDED_FANOUT = ((40, 25), (4, 5))
LOPSIDED_SHARE = 0.9


def random_size(rng):
    """Lengths from empty to 64 MiB, spread over the orders of magnitude."""
    if rng.random() < 0.05:
        return 0
    return int(2 ** rng.uniform(0, 26))


def make_file(path, size, dir_fd=None):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644, dir_fd=dir_fd)
    if size:
        os.ftruncate(fd, size)
    os.close(fd)


def make_entries(directory, count, rng):
    for i in range(count):
        name = os.path.join(directory, f"file-{i:03d}{'.dat' if i % 3 else '.txt'}")
        if i % LINK_SHARE == LINK_SHARE - 1:
            os.symlink(f"../file-{rng.randrange(1000):03d}.dat", name)
        else:
            make_file(name, random_size(rng))


def level_directories(root, fanouts):
    level = [root]
    every = []
    for fanout in fanouts:
        below = []
        for parent in level:
            for i in range(fanout):
                path = os.path.join(parent, f"dir{i:02d}")
                os.mkdir(path)
                below.append(path)
        every += below
        level = below
    return every


def make_levels(root, fanouts, entries, rng):
    """Directories fanouts[0] wide at the top, each holding fanouts[1], and
    so on, with the entries spread evenly over all of them."""
    os.makedirs(root)
    directories = level_directories(root, fanouts)
    share, extra = divmod(entries, len(directories))
    for i, directory in enumerate(directories):
        make_entries(directory, share + (1 if i < extra else 0), rng)


def make_big(root):
    make_levels(root, FANOUT, BIG_ENTRIES, random.Random(1))


def make_share(root):
    make_levels(root, SHARE_FANOUT, SHARE_ENTRIES, random.Random(5))


def make_even(root):
    make_levels(root, SHARE_FANOUT, MANY_ENTRIES, random.Random(6))


def make_lopsided(root):
    rng = random.Random(7)
    os.makedirs(root)
    big_fanout, small_fanout = LOPSIDED_FANOUT
    tops = [os.path.join(root, f"dir{i:02d}") for i in range(SHARE_FANOUT[0])]
    for i, top in enumerate(tops):
        fanout = big_fanout if i == 0 else small_fanout
        entries = LOPSIDED_SHARE * MANY_ENTRIES if i == 0 else (1 - LOPSIDED_SHARE) * MANY_ENTRIES / (len(tops) - 1)
        os.mkdir(top)
        directories = [top] + level_directories(top, fanout)
        share, extra = divmod(int(entries) - len(directories) + 1, len(directories))
        for j, directory in enumerate(directories):
            make_entries(directory, share + (1 if j < extra else 0), rng)


def make_flat(root):
    rng = random.Random(2)
    files = os.path.join(root, "files")
    os.makedirs(files)
    for i in range(200_000):
        make_file(os.path.join(files, f"f{i:06d}"), random_size(rng))


def make_subdirs(root):
    rng = random.Random(3)
    os.makedirs(root)
    for i in range(100_000):
        directory = os.path.join(root, f"d{i:06d}")
        os.mkdir(directory)
        make_file(os.path.join(directory, "f"), random_size(rng))


def make_wide(root):
    os.makedirs(root)
    for i in range(1_000_000):
        os.mkdir(os.path.join(root, f"d{i:07d}"))


def make_chain(root):
    rng = random.Random(4)
    os.makedirs(root)
    # Relative steps: the deepest path is longer than one call may name.
    here = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(2000):
        os.mkdir("d", dir_fd=here)
        below = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=here)
        os.close(here)
        here = below
        make_file("f", random_size(rng), here)
    os.close(here)


def make_small(root):
    os.makedirs(os.path.join(root, "a", "b"))
    for i in range(10):
        make_file(os.path.join(root, "a" if i < 5 else "a/b", f"f{i}"), 1000 * i)


def make_mirror(source, root):
    os.makedirs(root)
    for parent, dirs, files in os.walk(source):
        target = os.path.join(root, os.path.relpath(parent, source))
        for name in dirs + files:
            path = os.path.join(parent, name)
            copy = os.path.join(target, name)
            info = os.lstat(path)
            if os.path.islink(path):
                os.symlink(os.readlink(path), copy)
            elif os.path.isdir(path):
                os.mkdir(copy)
            elif os.path.isfile(path):
                make_file(copy, info.st_size)
        dirs[:] = [d for d in dirs if not os.path.islink(os.path.join(parent, d))]


def main(argv):
    makers = {"big": make_big, "share": make_share, "even": make_even, "lopsided": make_lopsided,
              "flat": make_flat, "subdirs": make_subdirs, "wide": make_wide,
              "chain": make_chain, "small": make_small}
    if len(argv) == 3 and argv[1] in makers:
        makers[argv[1]](argv[2])
    elif len(argv) == 4 and argv[1] == "mirror":
        make_mirror(argv[2], argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
