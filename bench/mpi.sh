#!/usr/bin/env bash
# The many-client benchmark: kelvo-mpi with 1, 2, 4, 8 and 12 ranks against
# kelvo alone, where each rank is a client of a parallel file system of its
# own. On one machine: every client is a mount namespace of its own, where
# the same path is bench/slowfs.cpp over one shared tree, which lets at most
# 8 requests of the mount wait at once (as a Lustre client sends at most 8
# metadata requests by default), each 500 microseconds, and at most
# SERVER of all mounts together (the server's own cap, 96 by default). Each
# shape, lopsided and even (about 200,000 entries each, bench/make_tree.py;
# $KELVO_BENCH_MPI_SHAPES, flat among them too), is timed
# $KELVO_BENCH_MPI_RUNS times (3) a row, with 1, 2, 4, 8 and 12 ranks
# ($KELVO_BENCH_MPI_RANKS; a client for each rank of the most), once every
# client has walked it (see serve) and
# every run once the names the kernel keeps for a second have expired; then
# once more with 8 ranks under a server cap of 32, where the clients
# together can no longer gain.
# It prints entries a second, a rank's share of them and the ratio to kelvo
# alone, and the ceiling the server's cap sets, from the requests an entry
# cost.
#
#   bench/mpi.sh          the trees kept in $KELVO_BENCH_DIR (/tmp/kelvo-mpi-bench)
#
# Needs root (mount namespaces), Open MPI (libopenmpi-dev, openmpi-bin),
# libfuse3-dev, fuse3, pkg-config, cmake, g++, python3, hyperfine and
# util-linux's unshare and nsenter.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
work=${KELVO_BENCH_DIR:-/tmp/kelvo-mpi-bench}
runs=${KELVO_BENCH_MPI_RUNS:-3}
server=${KELVO_BENCH_SERVER:-96}
delay=500 in_flight=8 capped=32
ranks=(${KELVO_BENCH_MPI_RANKS:-1 2 4 8 12})
clients=8  # the capped row's ranks
for n in "${ranks[@]}"; do ((n > clients)) && clients=$n; done
shapes=(${KELVO_BENCH_MPI_SHAPES:-lopsided even})

((EUID == 0)) || { echo "bench/mpi.sh needs root: mount namespaces and FUSE mounts in them" >&2; exit 1; }
for tool in cmake g++ python3 hyperfine mpirun unshare nsenter fusermount3 mountpoint; do
    command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
done

results=$work/results ns=$work/ns mnt=$work/mnt
rm -rf "$results"
mkdir -p "$results" "$ns" "$mnt" "$work/trees"

cmake -S "$repo" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF ${KELVO_BENCH_CMAKE_ARGS:-} > /dev/null
cmake --build "$work/build" --target kelvo kelvo-mpi slowfs --parallel 4 > /dev/null
kelvo=$work/build/kelvo kelvo_mpi=$work/build/kelvo-mpi slowfs=$work/build/slowfs

for shape in "${shapes[@]}"; do
    [[ -d $work/trees/$shape ]] || python3 "$repo/bench/make_tree.py" "$shape" "$work/trees/$shape"
done

# The clients' mount namespaces, each kept by a file of $ns, which must lie
# on a private mount to hold one.
mount --bind "$ns" "$ns"
mount --make-private "$ns"
for ((c = 0; c < clients; c++)); do
    touch "$ns/client$c"
    unshare --mount="$ns/client$c" --propagation private true
done

# serve SHAPE CAP: mounts SHAPE's tree at $mnt in every client's namespace,
# the server's cap CAP counted by a semaphore of its own.
slowfs_pids=()
serve() {
    local c sem=kelvo-bench-$$-$2
    rm -f "/dev/shm/sem.$sem"
    find "$work/trees/$1" > /dev/null  # the tree in the page cache: only slowfs waits
    for ((c = 0; c < clients; c++)); do
        nsenter --mount="$ns/client$c" "$slowfs" --in-flight=$in_flight --server="$sem:$2" $delay \
            "$work/trees/$1" "$mnt" -f 2> "$results/slowfs-$1-$2-$c" &
        slowfs_pids+=($!)
        until nsenter --mount="$ns/client$c" mountpoint -q "$mnt"; do sleep 0.1; done
    done
    # Every client walks the tree once: this machine's FUSE answers lookups
    # of names a mount has never seen one at a time in each directory,
    # though it grants parallel lookups, while a name seen once is looked up
    # again (its entry expired) as parallel as the cap lets. A parallel file
    # system's client has no such order; kelvo's row, in client 0, came after
    # a walk of its own there anyway.
    local walks=()
    for ((c = 0; c < clients; c++)); do
        OMPI_COMM_WORLD_RANK=$c sh "$repo/bench/mpi_client.sh" "$ns" "$mnt" "$kelvo" > /dev/null &
        walks+=($!)
    done
    wait "${walks[@]}"
}
unserve() {
    local c
    for ((c = 0; c < clients; c++)); do
        nsenter --mount="$ns/client$c" fusermount3 -u "$mnt" 2> /dev/null || true
    done
    wait "${slowfs_pids[@]}" 2> /dev/null || true
    slowfs_pids=()
}
cleanup() {
    unserve
    for ((c = 0; c < clients; c++)); do umount "$ns/client$c" 2> /dev/null || true; done
    umount "$ns" 2> /dev/null || true
    rm -f /dev/shm/sem.kelvo-bench-$$-*
}
trap cleanup EXIT

# kelvo in client 0; kelvo-mpi with rank r in client r, the start directory
# the same path in each. The ranks share the machine's memory, which they
# talk through (pml ob1, btl vader), as a cluster's talk through its network;
# and each may use every CPU, as on a host of its own. hwloc looks for no
# I/O devices, which these ranks do not use: in a virtual machine a read of
# a PCI device's configuration can take milliseconds (what that costs MPI's
# start: docs/benchmarks.md).
client=$repo/bench/mpi_client.sh
alone=(sh "$client" "$ns" "$mnt" "$kelvo")
job() {
    echo "env HWLOC_COMPONENTS=-linuxio,-pci mpirun --allow-run-as-root --oversubscribe --bind-to none" \
        "--mca pml ob1 --mca btl self,vader -x HWLOC_COMPONENTS -q -np $1 sh $client $ns $mnt $kelvo_mpi"
}

load() { cut -d' ' -f1-3 /proc/loadavg; }

for shape in "${shapes[@]}"; do
    find "$work/trees/$shape" -mindepth 1 | wc -l > "$results/entries-$shape"
    serve "$shape" "$server"
    # Every rank count prints kelvo's report.
    "${alone[@]}" > "$results/report-$shape"
    for n in "${ranks[@]}"; do
        eval "$(job "$n")" | cmp - "$results/report-$shape" ||
            { echo "kelvo-mpi with $n ranks did not print kelvo's report on $shape" >&2; exit 1; }
    done
    sleep 1.5
    echo "timing $shape, load $(load)"
    args=(-n kelvo "${alone[*]}")
    for n in "${ranks[@]}"; do args+=(-n "kelvo-mpi $n" "$(job "$n")"); done
    hyperfine -N --style basic --runs "$runs" --prepare "sleep 1.5" --export-json "$results/time-$shape.json" \
        "${args[@]}" > "$results/time-$shape.log"
    unserve
    serve "$shape" "$capped"
    sleep 1.5
    hyperfine -N --style basic --runs "$runs" --prepare "sleep 1.5" --export-json "$results/capped-$shape.json" \
        -n "kelvo-mpi 8, server cap $capped" "$(job 8)" > "$results/capped-$shape.log"
    unserve
    load > "$results/load-$shape"
done

{
    echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), Linux $(uname -r)"
    echo "model: $delay us a request, at most $in_flight in flight a client, $server for the server; $runs runs a row"
    python3 - "$results" "$delay" "$server" "$clients" "${shapes[@]}" <<'EOF'
import json, re, sys
from pathlib import Path

results, delay, server, clients, shapes = Path(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5:]

def medians(path):
    return {r["command"]: sorted(r["times"])[len(r["times"]) // 2] for r in json.loads(path.read_text())["results"]}

def requests(shape, cap):
    total = 0
    for log in results.glob(f"slowfs-{shape}-{cap}-*"):
        total += sum(int(n) for n in re.findall(r"(\d+) (?:lookup|getattr|opendir|readdir)", log.read_text()))
    return total

print("| tree | row | seconds | entries/s | a rank's | ratio to kelvo |")
print("|---|---|---:|---:|---:|---:|")
for shape in shapes:
    entries = int((results / f"entries-{shape}").read_text())
    times = medians(results / f"time-{shape}.json")
    times.update(medians(results / f"capped-{shape}.json"))
    one = entries / times["kelvo"]
    for row, seconds in times.items():
        ranks = int(re.match(r"kelvo-mpi (\d+)", row)[1]) if row.startswith("kelvo-mpi") else 1
        rate = entries / seconds
        print(f"| {shape} | {row} | {seconds:.2f} | {rate:,.0f} | {rate / ranks:,.0f} | {rate / one:.2f}x |")
    # The walks on the uncapped mounts: each client's first, each row's
    # runs, and one more a row that checked its report.
    timed = json.loads((results / f"time-{shape}.json").read_text())["results"]
    walks = clients + sum(len(row["times"]) + 1 for row in timed)
    per_entry = requests(shape, server) / (walks * entries)
    ceiling = server / (delay / 1e6) / per_entry
    print(f"| {shape} | server cap: {server} in flight, {per_entry:.2f} requests an entry | | {ceiling:,.0f} | |"
          f" {ceiling / one:.2f}x |")
EOF
} | tee "$results/summary.md"
