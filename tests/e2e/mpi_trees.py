"""kelvo-mpi against kelvo on the random comparison's trees and on shapes
of its own: lopsided (one tree holding most of the directories),
deep (a chain of 400 directories), wide (1,500 trees at the top), flat
(one directory of 20,000 entries) and noted (240 directories that cannot
be read). Every third tree of the others also has directories that cannot be entered or read and
paths too long to form, walked by an unprivileged user when the test runs as
root. kelvo-mpi runs under mpirun with 1, 2, 4 and 7 ranks and once without
mpirun; each run's standard output, standard error and status must be
kelvo's, byte for byte.

Usage: mpi_trees.py KELVO KELVO_MPI MPIRUN. Runs the seeds 1 to 6 of every
kind of tree; KELVO_MPI_SEEDS=N runs 1 to N instead, KELVO_RANDOM_SEED=S
the one seed S. A failure names its kind and seed.
"""
import concurrent.futures
import difflib
import os
import sys
import tempfile

import random_trees
from random_trees import AS_USER, Tree, lines, run

RANKS = [1, 2, 4, 7]


def mpirun_command(user, mpirun, ranks, program):
    """mpirun as user (a command prefix; none for this one): as many ranks as
    asked, on however many CPUs there are, none bound to a CPU of its own
    (the CPUs the suite is given hold for every rank), quiet about a status
    that is not 0 (the program's own lines stay), and as root where it runs
    as root. Where rank 0 ends with a status other than 0, mpirun signals
    the job's ranks, which have all left it by then, a second apart, each
    run two seconds more, unless told not to wait between its signals."""
    command = user + [mpirun, "-q", "--oversubscribe", "--bind-to", "none", "--mca", "odls_base_sigkill_timeout",
                      "0", "-np", str(ranks)]
    if os.geteuid() == 0 and not user:
        command.append("--allow-run-as-root")
    return command + [program]


def lopsided(tree, root):
    """Two small trees and one of 585 directories, three levels of eight."""
    for name in (b"small", b"tiny"):
        os.mkdir(os.path.join(root, name))
        tree.fill(os.path.join(root, name), 3)
    level = [os.path.join(root, b"big")]
    os.mkdir(level[0])
    for _ in range(3):
        below = []
        for parent in level:
            for i in range(8):
                below.append(os.path.join(parent, b"d%d=" % i))
                os.mkdir(below[-1])
                shaped_entries(tree, below[-1])
        level = below


def deep(tree, root):
    """A chain of 400 directories, entries on every level."""
    path = root
    for _ in range(400):
        path = os.path.join(path, b"d=")
        os.mkdir(path)
        shaped_entries(tree, path)


def wide(tree, root):
    """1,500 directories at the top, each with a few entries."""
    for i in range(1500):
        path = os.path.join(root, b"w%d=" % i)
        os.mkdir(path)
        shaped_entries(tree, path)


def flat(tree, root):
    """A small tree and one of a directory of 20,000 entries, read in many
    batches, which ranks with nothing else to do take from the rank reading
    it; every 250th entry a directory of the shaped entries."""
    os.mkdir(os.path.join(root, b"small"))
    tree.fill(os.path.join(root, b"small"), 3)
    big = os.path.join(root, b"flat")
    os.mkdir(big)
    for i in range(20000):
        path = os.path.join(big, b"f%d=" % i)
        if i % 250 == 0:
            os.mkdir(path)
            shaped_entries(tree, path)
        else:
            with open(path, "wb") as file:
                file.truncate(tree.rng.randrange(1 << 20))


def noted(tree, root):
    """80 trees, each of the random comparison's entries and 3 directories
    that can be entered and not read, walked as an unprivileged user: every
    rank has more notes than the 20 kelvo writes, and kelvo counts the
    rest. In every other tree one of them has a directory that cannot be
    entered, which leaves it and the trees after it, and their notes, to the
    walk one directory at a time."""
    stop = tree.rng.randrange(80) if tree.rng.random() < 0.5 else None
    for i in range(80):
        top = os.path.join(root, b"n%d=" % i)
        os.mkdir(top)
        tree.fill(top, 1)
        for j in range(3):
            path = os.path.join(top, b"u%d=" % j)
            os.mkdir(path)
            tree.locked.append((path, 0o311))
        if i == stop:
            os.mkdir(os.path.join(top, b"x="))
            tree.locked.append((os.path.join(top, b"x="), 0o000))
    tree.failing = True


def shaped_entries(tree, path):
    """The random comparison's entries below a directory of a shape (whose
    own names hold "=", which none of them does), no directory among them but
    empty ones; in a failing tree, now and then a failure."""
    tree.fill(path, 4)
    if tree.failing and tree.rng.random() < 0.01:
        tree.locked.append((path, tree.rng.choice(random_trees.FAILING_MODES)))
    elif tree.failing and tree.rng.random() < 0.005:
        tree.long_chain(path)


KINDS = {"random": lambda tree, root: tree.fill(root, 0), "lopsided": lopsided, "deep": deep, "wide": wide,
         "flat": flat, "noted": noted}


def check(kelvo, kelvo_mpi, mpirun, kind, seed):
    """Builds the tree of kind and seed and runs kelvo and kelvo-mpi in it;
    what every run of kelvo-mpi that did not match kelvo's shows of it (none
    where all matched), and kelvo's status on a failing tree (None on
    another)."""
    with tempfile.TemporaryDirectory(prefix="kelvo-mpi.") as scratch:
        os.chmod(scratch, 0o755)
        root = os.path.join(os.fsencode(scratch), b"tree")
        os.mkdir(root)
        tree = Tree(seed, root)
        KINDS[kind](tree, root)
        user = AS_USER if tree.failing else []
        tree.lock()
        reference = run(user + [kelvo], root)
        runs = {f"{ranks} ranks": run(mpirun_command(user, mpirun, ranks, kelvo_mpi), root) for ranks in RANKS}
        runs["no mpirun"] = run(user + [kelvo_mpi], root)
        tree.unlock()
    shown = "".join(mismatch(kind, seed, name, got, reference) for name, got in runs.items())
    return shown, reference[2] if tree.failing else None


def mismatch(kind, seed, name, got, want):
    if got == want:
        return ""
    return "".join([f"FAIL: {kind} tree of seed {seed} (KELVO_RANDOM_SEED={seed} builds it again), {name}: "
                    f"status {got[2]}, kelvo's {want[2]}\n",
                    *difflib.unified_diff(lines(want[0]), lines(got[0]), "kelvo", "kelvo-mpi"),
                    *difflib.unified_diff(lines(want[1]), lines(got[1]), "kelvo stderr", "kelvo-mpi stderr"), "\n"])


def seeds():
    if "KELVO_RANDOM_SEED" in os.environ:
        return [int(os.environ["KELVO_RANDOM_SEED"])]
    return range(1, int(os.environ.get("KELVO_MPI_SEEDS", "6")) + 1)


def main():
    kelvo, kelvo_mpi, mpirun = (os.path.realpath(path) for path in sys.argv[1:4])
    # MPI's start looks at the machine's I/O devices too, which ranks on one
    # host do not need (docs/mpi.md): a third of its system time here.
    os.environ["HWLOC_COMPONENTS"] = "-linuxio,-pci"
    # Each run waits mostly on MPI's start: a few trees at once keep the CPUs
    # busy.
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        checks = [pool.submit(check, kelvo, kelvo_mpi, mpirun, kind, seed) for kind in KINDS for seed in seeds()]
        results = [done.result() for done in checks]
    failed = [shown for shown, _ in results if shown]
    statuses = [status for _, status in results if status is not None]
    sys.stdout.writelines(failed)
    print(f"{len(results) - len(failed)} trees passed, {len(failed)} failed; failing trees ended with "
          + ", ".join(f"status {status}: {statuses.count(status)}" for status in sorted(set(statuses))))
    return 0 if not failed else 1


if __name__ == "__main__":
    sys.exit(main())
