#!/usr/bin/env python3
"""random_volume.py SEED: prints a random volume description (the stand-in's
instructions, standin/standin.hpp) that both kelvo-dos and a FAT image of
fat_image.py can hold: 8.3 names of the characters DOS allows, '%' among
them, every attribute FAT keeps on files and directories (the volume-label
bit among them), sizes from 0 to 4 GiB - 1, and paths short enough for
DOSBox to enter. Now and then every size is 0, for the empty result, or the
start is the root."""

import random
import sys

NAME_CHARACTERS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789' * 2 + '%$!#&@^{}-_()'
DIR_ATTRIBUTES = [0x10] * 6 + [0x11, 0x30, 0x31, 0x12, 0x14, 0x16, 0x32, 0x18, 0x38]
FILE_ATTRIBUTES = [0x20] * 6 + [0x00, 0x01, 0x02, 0x04, 0x21, 0x27, 0x08, 0x28]
LONGEST_PATH = 64  # well below the 80 or so characters DOSBox enters


def random_name(rng, taken):
    while True:
        name = ''.join(rng.choice(NAME_CHARACTERS) for _ in range(rng.randint(1, 8)))
        if rng.random() < 0.4:
            name += '.' + ''.join(rng.choice(NAME_CHARACTERS) for _ in range(rng.randint(1, 3)))
        if name not in taken:
            taken.add(name)
            return name


def random_size(rng, empty):
    if empty:
        return 0
    kind = rng.random()
    if kind < 0.6:
        return rng.randint(0, 4096)
    if kind < 0.85:
        return rng.randint(4097, 65536)
    return rng.randint(65537, 2**32 - 1)


def fill(rng, lines, path, depth, empty):
    """Lines for the entries of the directory at path, depth levels down."""
    taken = set()
    for _ in range(rng.randint(0, 5)):
        name = random_name(rng, taken)
        child = path.rstrip('\\') + '\\' + name
        if depth < 4 and len(child) + 13 <= LONGEST_PATH and rng.random() < 0.45:
            lines.append(f'dir {rng.choice(DIR_ATTRIBUTES):#04x} {child}')
            fill(rng, lines, child, depth + 1, empty)
        else:
            lines.append(f'file {rng.choice(FILE_ATTRIBUTES):#04x} {random_size(rng, empty)} {child}')


def main():
    rng = random.Random(int(sys.argv[1]))
    empty = rng.random() < 0.1
    start = 'C:\\' if rng.random() < 0.15 else rng.choice(['C:\\R', 'C:\\TOP\\START', 'C:\\LONGER\\START.DIR'])
    lines = [f'cd {start}']
    if start == 'C:\\':
        lines.append('file 0x20 0 C:\\ZERO.TXT')  # the drive exists even when nothing else does
    else:
        lines.append('file 0x20 7 C:\\OUTSIDE.TXT')  # outside the start directory: not counted
        lines.append(f'dir 0x10 {start}')
    fill(rng, lines, start, 0, empty)
    print('\n'.join(lines))


main()
