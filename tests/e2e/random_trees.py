"""Random trees: the program's whole output and status against what GNU find
says they must be.

Usage: random_trees.py KELVO. Runs the seeds 1 to 40; KELVO_RANDOM_SEEDS=N
runs 1 to N instead, KELVO_RANDOM_SEED=S the one seed S. A failure names its
seed, so that the same tree can be built again.
"""
import difflib
import os
import random
import subprocess
import sys
import tempfile

GIB = 1 << 30

# Names that a report must print exactly as they are, byte for byte.
ODD_NAMES = [
    b"holiday photos", b"100% sure", b"%s%n%d", b"line\nbreak", b"caf\xe9",
    b"\xff\xfe\xfd", b"\xc3\xa9t\xc3\xa9", b".hidden", b"twelve-chars", b"thirteen-char",
    b" leading space", b"-", b"x" * 255, b"%" * 255,
]


class Tree:
    """Builds one random tree from a seed."""

    def __init__(self, seed, root):
        self.rng = random.Random(seed)
        self.root = root
        self.files = []  # regular files made so far, for hard links

    def name(self, taken):
        while True:
            roll = self.rng.random()
            if roll < 0.25:
                name = self.rng.choice(ODD_NAMES)
            elif roll < 0.3:
                name = bytes(self.rng.choice(b"abc\x80\xfe %\n") for _ in range(self.rng.randint(1, 255)))
            else:
                name = bytes(self.rng.choice(b"abcdefghijklmnopqrstuvwxyz0123456789._-")
                             for _ in range(self.rng.randint(1, 16)))
            if name not in taken and name not in (b".", b".."):
                taken.add(name)
                return name

    def size(self):
        roll = self.rng.random()
        if roll < 0.15:
            return 0
        if roll < 0.18:
            return 4 * GIB + self.rng.randrange(4 * GIB)  # sparse: no data is written
        if roll < 0.3:
            return self.rng.randrange(50 * 1024 * 1024)
        return self.rng.randrange(5000)

    def fill(self, path, depth):
        taken = set()
        for _ in range(self.rng.randint(0, 10) if depth > 0 else self.rng.randint(3, 14)):
            self.entry(os.path.join(path, self.name(taken)), depth)

    def entry(self, path, depth):
        kind = self.rng.choices(
            ["file", "dir", "empty dir", "file link", "dir link", "dangling link",
             "looping link", "fifo", "hard link"],
            [30, 18 if depth < 4 else 0, 4, 4, 4, 3, 3, 3, 5])[0]
        if kind == "file":
            with open(path, "wb") as file:
                file.write(b"k" * self.rng.randrange(100))
            os.truncate(path, self.size())
            self.files.append(path)
        elif kind == "dir":
            os.mkdir(path)
            self.fill(path, depth + 1)
        elif kind == "empty dir":
            os.mkdir(path)
        elif kind == "file link" and self.files:
            os.symlink(os.path.relpath(self.rng.choice(self.files), os.path.dirname(path)), path)
        elif kind == "dir link":
            os.symlink(self.rng.choice([b".", b"..", self.root, b"/tmp"]), path)
        elif kind == "dangling link":
            os.symlink(b"no such entry " * self.rng.randint(1, 20), path)
        elif kind == "looping link":
            os.symlink(os.path.basename(path), path)
        elif kind == "fifo":
            os.mkfifo(path)
        elif kind == "hard link" and self.files:
            os.link(self.rng.choice(self.files), path)
        else:
            open(path, "wb").close()


def find(root, *tests):
    """Runs find in root with -P and the tests; one field per NUL byte."""
    listing = subprocess.run(["find", "-P", ".", "-mindepth", "1", *tests],
                             cwd=root, capture_output=True, check=True).stdout
    return listing.split(b"\0")[:-1]


def group(figure):
    return f"{figure:,}".encode()


def share(figure, grand_total):
    if figure == 0:
        return b"    0.00%\n"
    return b"   %5.2f%%\n" % (float(figure) / float(grand_total) * 100.0)


def row(name, figure, grand_total, short_form):
    if len(name) > 12:
        return b" " + name + b"\n" + group(figure).rjust(35) + share(figure, grand_total)
    return short_form(name, group(figure)) + share(figure, grand_total)


def expected(root):
    """The output and status the program must give in root."""
    start_dir = os.path.realpath(root)
    files_total = 0
    totals = {}
    for record in find(root, "!", "-type", "d", "-printf", r"%s %P\0"):
        size, path = record.split(b" ", 1)
        top = path.split(b"/")[0]
        if top == path:
            files_total += int(size)
        else:
            totals[top] = totals.get(top, 0) + int(size)
    subdirs = find(root, "-maxdepth", "1", "-type", "d", "-printf", r"%P\0")
    grand_total = files_total + sum(totals.values())
    if grand_total == 0:
        return b"\n No Disk Usage under: " + start_dir + b"\n", 4
    out = b"\nDirectory" + b"Total Usage".rjust(26) + b"% Usage".rjust(9) + b"\n"
    out += b"---------" + b"-----------".rjust(26) + b"-------".rjust(9) + b"\n"
    out += row(start_dir, files_total, grand_total, lambda name, text: name.ljust(12) + text.rjust(23))
    for name in subdirs:
        out += row(name, totals.get(name, 0), grand_total,
                   lambda name, text: b" " + name.ljust(12) + b"  " + text.rjust(20))
    out += b"-----------".rjust(35) + b"\nTOTAL: " + group(grand_total).rjust(28) + b"\n"
    return out, 0


def lines(text):
    return text.decode("utf-8", "backslashreplace").splitlines(keepends=True)


def check(kelvo, seed):
    """Builds the tree of seed, runs the program in it; True when it matched."""
    with tempfile.TemporaryDirectory(prefix="kelvo-random.") as scratch:
        root = os.path.join(os.fsencode(scratch), b"tree")
        os.mkdir(root)
        Tree(seed, root).fill(root, 0)
        want_out, want_status = expected(root)
        run = subprocess.run([kelvo], cwd=root, capture_output=True, stdin=subprocess.DEVNULL)
    if (run.stdout, run.stderr, run.returncode) == (want_out, b"", want_status):
        return True
    print(f"FAIL: seed {seed} (KELVO_RANDOM_SEED={seed} builds it again): "
          f"status {run.returncode}, expected {want_status}")
    sys.stdout.writelines(difflib.unified_diff(lines(want_out), lines(run.stdout), "expected", "actual"))
    sys.stdout.writelines(lines(run.stderr))
    return False


def seeds():
    if "KELVO_RANDOM_SEED" in os.environ:
        return [int(os.environ["KELVO_RANDOM_SEED"])]
    return range(1, int(os.environ.get("KELVO_RANDOM_SEEDS", "40")) + 1)


def main():
    kelvo = os.path.realpath(sys.argv[1])
    results = [check(kelvo, seed) for seed in seeds()]
    print(f"{results.count(True)} passed, {results.count(False)} failed")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
