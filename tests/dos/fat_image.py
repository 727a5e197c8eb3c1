#!/usr/bin/env python3
"""fat_image.py VOLUME IMAGE: makes IMAGE, a hard disk image with one FAT16
partition holding the tree that the stand-in volume description VOLUME
describes (standin/standin.hpp lists its instructions), and prints the
directory its `cd` names, without the drive, for a batch file to change to.

The file system is made by mkfs.fat (or $MKFS_FAT) and filled by mmd,
mcopy and mattrib, so that every attribute bit is DOS's own. A file gets as
many bytes as its size, up to 64 KiB; a larger one is made empty and its
directory entry then given the size, which is all that a directory search
reports. The volume-label bit, which mattrib cannot set, is then set in
the entry itself. Only drive C and the bits FAT has (read-only, hidden,
system, volume label, archive) can be built."""

import os
import struct
import subprocess
import sys
import tempfile

# The geometry DOSBox is told: imgmount -size 512,63,16,CYLINDERS.
SECTOR, SECTORS_PER_TRACK, HEADS, CYLINDERS = 512, 63, 16, 32
PARTITION_START = SECTORS_PER_TRACK
WRITTEN_LIMIT = 64 * 1024
ATTRIBUTE_FLAGS = ((0x01, 'r'), (0x02, 'h'), (0x04, 's'), (0x20, 'a'))
VOLUME_LABEL = 0x08
# The bits of ATTRIBUTE_FLAGS that mmd and mcopy give what they make.
MTOOLS_MADE = {'dir': 0x00, 'file': 0x20}


def fail(message):
    sys.exit(f'fat_image.py: {message}')


def parse(volume):
    """The directories and files in the order of their lines (missing parents
    first, as plain directories), and the directory of `cd`."""
    entries = {}  # path parts -> [kind, attrib, size]
    start = None

    def add(parts, kind, attrib, size):
        for depth in range(1, len(parts)):
            entries.setdefault(parts[:depth], ['dir', 0x10, 0])
        entries[parts] = [kind, attrib, size]

    for line in open(volume, encoding='latin-1'):
        words = line.split(maxsplit=3)
        if not words or words[0].startswith('#'):
            continue
        if words[0] == 'cd':
            start = line.split(maxsplit=1)[1].strip()
        elif words[0] == 'dir':
            _, attrib, path = line.split(maxsplit=2)
            add(split_path(path.strip()), 'dir', int(attrib, 0), 0)
        elif words[0] == 'file':
            _, attrib, size, path = line.split(maxsplit=3)
            add(split_path(path.strip()), 'file', int(attrib, 0), int(size.split('/')[0], 0))
        else:
            fail(f'{words[0]}: DOSBox has no such thing')
    if start is None:
        fail('no cd line')
    return entries, '\\' + '\\'.join(split_path(start))


def split_path(path):
    if not path.upper().startswith('C:\\'):
        fail(f'{path}: only drive C can be built')
    return tuple(part for part in path[3:].split('\\') if part)


def fcb_name(name):
    """The eleven characters of an 8.3 name as its directory entry holds them."""
    base, _, extension = name.upper().partition('.')
    if not (0 < len(base) <= 8 and len(extension) <= 3 and '.' not in extension):
        fail(f'{name}: not an 8.3 name, so its entry cannot be found')
    return (base.ljust(8) + extension.ljust(3)).encode('latin-1')


def chs(lba):
    cylinder, rest = divmod(lba, HEADS * SECTORS_PER_TRACK)
    head, sector = divmod(rest, SECTORS_PER_TRACK)
    return bytes([head, (sector + 1) | (cylinder >> 2 & 0xC0), cylinder & 0xFF])


def make_disk(image):
    total = CYLINDERS * HEADS * SECTORS_PER_TRACK
    with open(image, 'wb') as disk:
        disk.truncate(total * SECTOR)
        mbr = bytearray(SECTOR)
        mbr[446:462] = (bytes([0x80]) + chs(PARTITION_START) + bytes([0x06]) + chs(total - 1) +
                        struct.pack('<II', PARTITION_START, total - PARTITION_START))
        mbr[510:512] = b'\x55\xaa'
        disk.write(mbr)
    run(os.environ.get('MKFS_FAT', 'mkfs.fat'), '-F', '16', f'--offset={PARTITION_START}', '-h', str(PARTITION_START),
        '-g', f'{HEADS}/{SECTORS_PER_TRACK}', image, str((total - PARTITION_START) * SECTOR // 1024))


def run(*command):
    result = subprocess.run(command, capture_output=True, text=True,
                            env=dict(os.environ, MTOOLS_SKIP_CHECK='1'))
    if result.returncode != 0:
        fail(f'{" ".join(command)}: {result.stderr.strip()}')


def dos_path(parts):
    return '::/' + '/'.join(parts)


def fill(drive, entries):
    dirs = [parts for parts, (kind, _, _) in entries.items() if kind == 'dir']
    if dirs:
        run('mmd', '-i', drive, *map(dos_path, dirs))
    # One mcopy for each run of files with the same parent, from files of
    # the same names, made once for every run that holds the same.
    files = [(parts, size) for parts, (kind, _, size) in entries.items() if kind == 'file']
    made = {}  # the names and written lengths of a run -> the directory of its files
    with tempfile.TemporaryDirectory() as scratch:
        run_start = 0
        for i in range(1, len(files) + 1):
            if i < len(files) and files[i][0][:-1] == files[run_start][0][:-1]:
                continue
            written = tuple((parts[-1], size if size <= WRITTEN_LIMIT else 0) for parts, size in files[run_start:i])
            sources = made.setdefault(written, os.path.join(scratch, str(i)))
            if not os.path.isdir(sources):
                os.mkdir(sources)
                for name, length in written:
                    with open(os.path.join(sources, name), 'wb') as data:
                        data.write(bytes(length))
            names = [os.path.join(sources, name) for name, _ in written]
            run('mcopy', '-i', drive, *names, dos_path(files[run_start][0][:-1]) + '/')
            run_start = i
    by_flags = {}
    for parts, (kind, attrib, _) in entries.items():
        if attrib & 0x27 == MTOOLS_MADE[kind]:
            continue
        flags = tuple(('+' if attrib & bit else '-') + letter for bit, letter in ATTRIBUTE_FLAGS)
        by_flags.setdefault(flags, []).append(dos_path(parts))
    for flags, paths in by_flags.items():
        for first in range(0, len(paths), 1000):  # within the longest command line
            run('mattrib', '-i', drive, *flags, *paths[first:first + 1000])


class Fat16:
    """Just enough of a FAT16 file system to find a directory entry."""

    def __init__(self, disk):
        self.disk = disk
        base = PARTITION_START * SECTOR
        disk.seek(base)
        boot = disk.read(SECTOR)
        sector, self.cluster_sectors, reserved, fats, root_entries = struct.unpack_from('<HBHBH', boot, 11)
        fat_sectors = struct.unpack_from('<H', boot, 22)[0]
        self.sector = sector
        self.fat = base + reserved * sector
        self.root = self.fat + fats * fat_sectors * sector
        self.root_size = root_entries * 32
        self.data = self.root + self.root_size
        self.directories = {}

    def regions(self, cluster):
        """The stretches of the directory starting at cluster (0: the root)."""
        if cluster == 0:
            yield self.root, self.root_size
            return
        while 2 <= cluster < 0xFFF8:
            yield self.data + (cluster - 2) * self.cluster_sectors * self.sector, self.cluster_sectors * self.sector
            self.disk.seek(self.fat + 2 * cluster)
            cluster = struct.unpack('<H', self.disk.read(2))[0]

    def entry(self, parts):
        """Where the directory entry of the path parts lies in the image."""
        cluster, where = 0, None
        for part in parts:
            where, cluster = self.directory(cluster).get(fcb_name(part), (None, None))
            if where is None:
                fail(f'{part}: no such entry')
        return where

    def directory(self, cluster):
        """The entries of the directory starting at cluster, read once: for
        each name, where its entry lies and the cluster it starts at."""
        if cluster not in self.directories:
            found = {}
            for start, size in self.regions(cluster):
                self.disk.seek(start)
                block = self.disk.read(size)
                for offset in range(0, size, 32):
                    if block[offset + 11] != 0x0F:  # not a long-name entry
                        first = struct.unpack_from('<H', block, offset + 26)[0]
                        found.setdefault(block[offset:offset + 11], (start + offset, first))
            self.directories[cluster] = found
        return self.directories[cluster]


def set_entries(image, entries):
    """Writes the sizes too large to be written as data, then the label
    bits, which would hide the entries from mtools and from the search."""
    with open(image, 'r+b') as disk:
        fat = Fat16(disk)
        for parts, (kind, _, size) in entries.items():
            if kind == 'file' and size > WRITTEN_LIMIT:
                disk.seek(fat.entry(parts) + 28)
                disk.write(struct.pack('<I', size))
        labelled = [fat.entry(parts) for parts, (_, attrib, _) in entries.items() if attrib & VOLUME_LABEL]
        for where in labelled:
            disk.seek(where + 11)
            attrib = disk.read(1)[0]
            disk.seek(where + 11)
            disk.write(bytes([attrib | VOLUME_LABEL]))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    volume, image = sys.argv[1:]
    entries, start = parse(volume)
    make_disk(image)
    fill(f'{image}@@{PARTITION_START * SECTOR}', entries)
    set_entries(image, entries)
    print(start)


if __name__ == "__main__":
    main()
