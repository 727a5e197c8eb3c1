# kelvo-mpi where the file system stops answering a read made to give work
# to another rank: rank 1 of two, with nothing to do, is given batches of a
# directory that rank 0 walks, and treefs answers no read of it past its
# first 16,000 of 20,000 entries. The threads of the walk read what a rank
# gives, not the thread that answers the other ranks, so the job ends with
# the file system's line, from the rank that read it; never with a rank
# that stopped answering.
# Usage: mpi_steal.sh KELVO_MPI MPIRUN TREEFS ("missing" where not built).
source "$(dirname "$0")/lib.sh" "$@"
treefs=$3

mpirun=("$(realpath "$2")" -q --oversubscribe)
((EUID == 0)) && mpirun+=(--allow-run-as-root)
# Seconds for a rank that does not answer and for a file system that does
# not, where the build takes them from here; the line names its own.
export KELVO_MPI_BOUNDS=3,6

new_tree
{
    echo "big dir readhang=16000"
    for ((i = 0; i < 20000; i++)); do echo "big/f$i file 1"; done
} > "$scratch/big.tree"
mount_treefs "$treefs" "$T/m" < "$scratch/big.tree"

(cd "$T/m" && exec "${mpirun[@]}" -np 2 "$KELVO") > "$scratch/out" 2> "$scratch/err" < /dev/null &
job=$!
# The rank whose read hangs cannot end while treefs keeps it waiting: treefs
# ends once the job has said why it ends (or after five minutes).
for ((tenths = 0; tenths < 3000; tenths++)); do
    [[ -s $scratch/err ]] || ! kill -0 "$job" 2> /dev/null && break
    sleep 0.1
done
sleep 1
end_fuse "$T/m"
status=0
wait "$job" || status=$?
no_answer='^kelvo: rank [01] has had no answer from the file system for [0-9]+ seconds$'
if [[ $status == 1 && ! -s $scratch/out ]] && (($(wc -l < "$scratch/err") == 1)) &&
    grep -Eq "$no_answer" "$scratch/err"; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
    echo "FAIL: a read that hangs as a rank gives work: status $status, expected 1 and one line like $no_answer"
    cat -A "$scratch/out" "$scratch/err"
fi

finish
