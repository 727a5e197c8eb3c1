"""Random trees: the program's whole output and status against what GNU find
says they must be, on all CPUs, on two and on one. Every third tree also has
directories that cannot be entered or read and paths too long to form, at
any depth, walked by an unprivileged user when the test runs as root; there
a model of the walk one directory at a time says what the run must print
and how it must end, the first failure in its order deciding. The model is
held to find's answer on every other tree. Where the build that walks in
threads has a build of its own that walks one directory at a time, that
build runs on every tree too, held to the same answers. Standard error is
compared on every tree: empty where nothing fails, and on the failing trees
the notes the model says, in the order of its walk, the first 20 and a
count of the rest, then the lines of the failure that ends the run.

Usage: random_trees.py KELVO [SEQUENTIAL], SEQUENTIAL being that build.
Runs the seeds 1 to 40; KELVO_RANDOM_SEEDS=N runs 1 to N instead,
KELVO_RANDOM_SEED=S the one seed S. A failure names its seed, so that the
same tree can be built again.
"""
import difflib
import errno
import os
import random
import subprocess
import sys
import tempfile
import unicodedata

GIB = 1 << 30

# Names that a report must print exactly as they are, byte for byte.
ODD_NAMES = [
    b"holiday photos", b"100% sure", b"%s%n%d", b"line\nbreak", b"caf\xe9",
    b"\xff\xfe\xfd", b"\xc3\xa9t\xc3\xa9", b".hidden", b"twelve-chars", b"thirteen-char",
    b" leading space", b"-", b"x" * 255, b"%" * 255,
]


# Modes that make a directory fail: no search permission (it cannot be
# entered), or search without read (it adds nothing).
FAILING_MODES = [0o000, 0o444, 0o111, 0o311]

# Root may enter every directory; the failing trees are walked as nobody.
AS_USER = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []


class Tree:
    """Builds one random tree from a seed."""

    def __init__(self, seed, root):
        self.rng = random.Random(seed)
        self.root = root
        self.files = []  # regular files made so far, for hard links
        self.failing = seed % 3 == 0
        self.locked = []  # directories given a failing mode, deepest last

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
            if self.failing and self.rng.random() < 0.12:
                self.locked.append((path, self.rng.choice(FAILING_MODES)))
            elif self.failing and self.rng.random() < 0.12:
                self.long_chain(path)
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


    def long_chain(self, path):
        """A chain of 200-byte names below path, whose deepest path may pass
        the 4095 bytes a path can have."""
        fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
        for _ in range(self.rng.randint(15, 22)):
            os.mkdir(b"c" * 200, dir_fd=fd)
            below = os.open(b"c" * 200, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = below
        file = os.open(b"f", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
        os.write(file, b"k" * 10)
        os.close(file)
        os.close(fd)

    def crowd(self):
        """On about half the failing trees, after fill: a directory Crowd, at
        the top or in a subdirectory there, holding 15 to 35 directories
        that may be searched but not read, so that the notes pass the 20
        that are written. No random name has a capital letter."""
        if self.rng.random() < 0.5:
            return
        parents = [self.root] + [entry.path for entry in listed(self.root) if is_dir(entry)]
        path = os.path.join(self.rng.choice(parents), b"Crowd")
        os.mkdir(path)
        for i in range(self.rng.randint(15, 35)):
            os.mkdir(os.path.join(path, b"R%02d" % i))
            self.locked.append((os.path.join(path, b"R%02d" % i), self.rng.choice([0o111, 0o311])))

    def lock(self):
        for path, mode in reversed(self.locked):
            os.chmod(path, mode)

    def unlock(self):
        for path, _ in self.locked:
            os.chmod(path, 0o755)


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


def columns(name):
    """The columns a terminal gives name, as the program counts them: a wide
    character two, a combining mark none, any other character or a byte that
    is not UTF-8 one."""
    width = 0
    for char in name.decode("utf-8", "surrogateescape"):
        if unicodedata.combining(char) or unicodedata.category(char) in ("Mn", "Me"):
            continue
        width += 2 if unicodedata.east_asian_width(char) in ("W", "F") else 1
    return width


def pad(name, width):
    return name + b" " * max(0, width - columns(name))


def row(name, figure, grand_total, short_form):
    if columns(name) > 12:
        return b" " + name + b"\n" + group(figure).rjust(35) + share(figure, grand_total)
    return short_form(name, group(figure)) + share(figure, grand_total)


def table(start_dir, files_total, rows):
    """The report and status of a run that found files_total bytes in
    start_dir itself and each (name, total) of rows below it."""
    grand_total = files_total + sum(total for _, total in rows)
    if grand_total == 0:
        return b"\n No Disk Usage under: " + start_dir + b"\n", 4
    out = b"\nDirectory" + b"Total Usage".rjust(26) + b"% Usage".rjust(9) + b"\n"
    out += b"---------" + b"-----------".rjust(26) + b"-------".rjust(9) + b"\n"
    out += row(start_dir, files_total, grand_total, lambda name, text: pad(name, 12) + text.rjust(23))
    for name, total in rows:
        out += row(name, total, grand_total, lambda name, text: b" " + pad(name, 12) + b"  " + text.rjust(20))
    out += b"-----------".rjust(35) + b"\nTOTAL: " + group(grand_total).rjust(28) + b"\n"
    return out, 0


def expected(root):
    """The output and status the program must give in root, by find."""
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
    return table(os.path.realpath(root), files_total, [(name, totals.get(name, 0)) for name in subdirs])


# The longest path of a directory the walk enters, its terminator not counted.
PATH_LIMIT = 4095

# Notes past the first 20 are only counted; where a shown path is cut.
NOTE_LIMIT = 20
SHOWN_PATH_LIMIT = 60

# The bidirectional controls, which a note shows as "?" as it shows the C0
# and C1 controls and DEL.
BIDI_CONTROLS = {0x061C, 0x200E, 0x200F, *range(0x202A, 0x202F), *range(0x2066, 0x206A)}


def is_control(code):
    return code < 0x20 or 0x7F <= code <= 0x9F or code in BIDI_CONTROLS


def safe(name):
    """name as standard error shows it: each control character "?", whether
    it comes as a UTF-8 character or as a single byte that is not UTF-8."""
    shown = b""
    at = 0
    while at < len(name):
        lead = name[at]
        length = 4 if lead >= 0xF0 else 3 if lead >= 0xE0 else 2 if lead >= 0xC2 else 1
        try:
            code = ord(name[at:at + length].decode("utf-8")) if length > 1 else lead
        except UnicodeDecodeError:
            code, length = lead, 1
        shown += b"?" if is_control(code) else name[at:at + length]
        at += length
    return shown


def cut(shown):
    """A shown path that is too long cut after its last separator within
    the first 60 bytes, or at the start of the character at byte 60 where
    there is none, and ended with "..."."""
    if len(shown) <= SHOWN_PATH_LIMIT:
        return shown
    at = shown.rfind(b"/", 0, SHOWN_PATH_LIMIT + 1)
    if at > 0:
        return shown[:at + 1] + b"..."
    at = SHOWN_PATH_LIMIT
    while at > 0 and shown[at] & 0xC0 == 0x80:
        at -= 1
    return shown[:at] + b"..."


def reason(code):
    return b": " + os.strerror(code).encode()


class Stop(Exception):
    """A run that ends before its report: its standard output, the lines it
    ends standard error with, and its status."""

    def __init__(self, out, err, status):
        super().__init__(status)
        self.out = out
        self.err = err
        self.status = status


def listed(path):
    """The entries of the directory path in the order it lists them."""
    with os.scandir(path) as entries:
        return list(entries)


def is_dir(entry):
    return entry.is_dir(follow_symlinks=False)


def entry_size(entry):
    return entry.stat(follow_symlinks=False).st_size


def permitted(mode):
    """Whether the user who walks the tree may search, and read, a directory
    of mode: on root's tree an unprivileged user by the others' bits, else
    the owner by the owner's."""
    bits = mode if AS_USER else mode >> 6
    return bool(bits & 0o1), bool(bits & 0o4)


class Walk:
    """The walk one directory at a time below start_dir, the notes it
    makes in the order it makes them, and standard error as they end up."""

    def __init__(self, start_dir):
        self.start_dir = start_dir
        self.notes = []

    def shown(self, path):
        """path relative to the start directory, as the lines name it."""
        return safe(path[len(self.start_dir) + 1:])

    def subdir_path(self, parent, name):
        path = parent + b"/" + name
        if len(path) > PATH_LIMIT:
            raise Stop(b"", b"ERROR in Process_Dirs\nkelvo: path too long: " + cut(self.shown(path)) + b"\n", 2)
        return path

    def walked(self, path, mode):
        """The bytes the walk adds in the directory path of mode and below:
        it enters it, then takes its entries in the order it lists them and
        walks each subdirectory as it comes. A directory it may enter but
        not read adds nothing and is noted."""
        may_search, may_read = permitted(mode)
        if not may_search:
            raise Stop(b"Couldn''t change dir!",
                       b"kelvo: cannot enter " + self.shown(path) + reason(errno.EACCES) + b"\n", 3)
        if not may_read:
            self.notes.append(b"kelvo: cannot read " + self.shown(path) + reason(errno.EACCES) + b"\n")
            return 0
        return sum(self.walked(self.subdir_path(path, entry.name), entry.stat(follow_symlinks=False).st_mode)
                   if is_dir(entry) else entry_size(entry) for entry in listed(path))

    def errors(self, ending):
        """Standard error of a run that made the notes and ended with the
        lines ending: the first 20 notes, then how many more there were."""
        left_out = len(self.notes) - NOTE_LIMIT
        counted = b"kelvo: %d more directories or entries could not be read\n" % left_out if left_out > 0 else b""
        return b"".join(self.notes[:NOTE_LIMIT]) + counted + ending


def modelled(root):
    """The standard output, standard error and status of the walk one
    directory at a time in root, by a model of it: the start directory's
    files, then each subdirectory in the order the start directory lists
    them. It reads the tree as it stands, only where the program's user may
    read it."""
    start_dir = os.path.realpath(root)
    entries = listed(start_dir)
    walk = Walk(start_dir)
    try:
        rows = [(entry.name, walk.walked(walk.subdir_path(start_dir, entry.name),
                                         entry.stat(follow_symlinks=False).st_mode))
                for entry in entries if is_dir(entry)]
    except Stop as stop:
        return stop.out, walk.errors(stop.err), stop.status
    out, status = table(start_dir, sum(entry_size(entry) for entry in entries if not is_dir(entry)), rows)
    return out, walk.errors(b""), status


def lines(text):
    return text.decode("utf-8", "backslashreplace").splitlines(keepends=True)


def cpu_sets():
    """The CPU sets to run on, each named: all, the first two, the first one."""
    cpus = sorted(os.sched_getaffinity(0))
    sets = {"all CPUs": []}
    if len(cpus) > 2:
        sets["two CPUs"] = ["taskset", "-c", f"{cpus[0]},{cpus[1]}"]
    if len(cpus) > 1:
        sets["one CPU"] = ["taskset", "-c", str(cpus[0])]
    return sets


def run(command, root):
    """Standard output, standard error and status of command run in root."""
    try:
        done = subprocess.run(command, cwd=root, capture_output=True, stdin=subprocess.DEVNULL, timeout=120)
    except subprocess.TimeoutExpired:
        return b"", b"(no end after 120 s)\n", None
    return done.stdout, done.stderr, done.returncode


def matches(seed, name, got, want):
    """Whether the run got (standard output, standard error, status) is want."""
    if got == want:
        return True
    print(f"FAIL: seed {seed} (KELVO_RANDOM_SEED={seed} builds it again) on {name}: "
          f"status {got[2]}, expected {want[2]}")
    sys.stdout.writelines(difflib.unified_diff(lines(want[0]), lines(got[0]), "expected", "actual"))
    sys.stdout.writelines(difflib.unified_diff(lines(want[1]), lines(got[1]), "expected stderr", "actual stderr"))
    print()
    return False


SEQUENTIAL = "the walk one directory at a time"


def check(kelvo, sequential, seed, statuses):
    """Builds the tree of seed, runs the program in it on every CPU set, and
    the build that walks one directory at a time where there is one; True
    when every run matched. Adds the status of a failing tree to statuses."""
    programs = {cpus: taskset + [kelvo] for cpus, taskset in cpu_sets().items()}
    if sequential:
        programs[SEQUENTIAL] = [sequential]
    with tempfile.TemporaryDirectory(prefix="kelvo-random.") as scratch:
        os.chmod(scratch, 0o755)
        root = os.path.join(os.fsencode(scratch), b"tree")
        os.mkdir(root)
        tree = Tree(seed, root)
        tree.fill(root, 0)
        if not tree.failing:
            out, status = expected(root)
            runs = {name: run(command, root) for name, command in programs.items()}
            # The model that decides the failing trees says what find says.
            runs["the model of the walk"] = modelled(root)
            return all([matches(seed, name, got, (out, b"", status)) for name, got in runs.items()])
        tree.crowd()
        tree.lock()
        try:
            want = modelled(root)
            runs = {name: run(command[:-1] + AS_USER + command[-1:], root)
                    for name, command in programs.items()}
        finally:
            tree.unlock()
    statuses.append(want[2])
    return all([matches(seed, name, got, want) for name, got in runs.items()])


def seeds():
    if "KELVO_RANDOM_SEED" in os.environ:
        return [int(os.environ["KELVO_RANDOM_SEED"])]
    return range(1, int(os.environ.get("KELVO_RANDOM_SEEDS", "40")) + 1)


def main():
    kelvo = os.path.realpath(sys.argv[1])
    sequential = os.path.realpath(sys.argv[2]) if len(sys.argv) > 2 else None
    statuses = []
    results = [check(kelvo, sequential, seed, statuses) for seed in seeds()]
    print(f"{results.count(True)} passed, {results.count(False)} failed; failing trees ended with "
          + ", ".join(f"status {status}: {statuses.count(status)}" for status in sorted(set(statuses))))
    # Enough failing trees must end both ways, or the comparison shows nothing.
    if len(statuses) >= 20 and not {2, 3} <= set(statuses):
        print("FAIL: the failing trees did not end with both status 2 and status 3")
        return 1
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
