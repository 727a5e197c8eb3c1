# kelvo-mpi under Slurm, on a one-node Slurm of the suite's own: munged,
# slurmctld and slurmd with their key, configuration, state and logs in the
# scratch directory, started and stopped by their process ids. srun
# --mpi=pmix with 1, 2 and 4 tasks and mpirun inside an sbatch script, on an
# even tree, one with a directory that cannot be entered (status 3) and one
# with a path too long to form (status 2), each run as an unprivileged user
# and held against kelvo's standard output, standard error and status there;
# srun without PMIx; and every way of running it that docs/mpi.md shows.
# Usage: slurm.sh KELVO_MPI KELVO MPIRUN MPI_DOCS (docs/mpi.md).
source "$(dirname "$0")/lib.sh" "$@"
kelvo=$(realpath "$2") mpirun=$(realpath "$3") docs=$4
((EUID == 0)) || { echo "SKIP: a Slurm of its own needs root"; exit 77; }
PATH=$PATH:/usr/sbin:/sbin  # where Debian puts the daemons

slurm=$scratch/slurm
mkdir -p "$slurm"/{state,spool,munge,tmp,jobs}
# The unprivileged user reaches munged's socket, and writes its jobs'
# output, and Open MPI's and PMIx's files, here.
chmod 711 "$slurm" "$slurm/munge"
chmod 1777 "$slurm/tmp" "$slurm/jobs"
export TMPDIR=$slurm/tmp SLURM_CONF=$slurm/slurm.conf
export OMPI_MCA_btl_vader_backing_directory=$slurm/tmp

head -c 1024 /dev/urandom > "$slurm/munge/key"
chmod 600 "$slurm/munge/key"
munged --foreground --force --socket="$slurm/munge/socket" --key-file="$slurm/munge/key" \
    --log-file="$slurm/munge/log" --pid-file="$slurm/munge/pid" --seed-file="$slurm/munge/seed" \
    > "$slurm/munged.out" 2>&1 &
daemon_pids+=($!)

# A port nothing listens on yet.
free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 40000))
        (: < "/dev/tcp/127.0.0.1/$port") 2> /dev/null || { echo "$port"; return; }
    done
}
controller_port=$(free_port)
node_port=$(free_port)
while ((node_port == controller_port)); do node_port=$(free_port); done
host=$(hostname -s)
cpus=$(nproc)
# Two tasks of 4 CPUs each, as docs/mpi.md runs them, on this one node.
((cpus >= 8)) || { echo "SKIP: Slurm: the suite's jobs take 8 CPUs, and this machine has $cpus"; exit 77; }
: > "$slurm/plugstack.conf"
# MpiDefault=none is Slurm's own default: srun starts tasks without PMIx
# unless told --mpi=pmix. task/affinity binds each task to its CPUs.
cat > "$SLURM_CONF" <<EOF
ClusterName=kelvo
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$slurm/munge/socket
CredType=cred/munge
StateSaveLocation=$slurm/state
SlurmdSpoolDir=$slurm/spool
SlurmctldPidFile=$slurm/slurmctld.pid
SlurmdPidFile=$slurm/slurmd.pid
SlurmctldLogFile=$slurm/slurmctld.log
SlurmdLogFile=$slurm/slurmd.log
PlugStackConfig=$slurm/plugstack.conf
TmpFS=$slurm/tmp
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/affinity
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=kelvo Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF

# Slurm up, or the suite fails with what its daemons said.
fail_slurm() {
    echo "FAIL: $1"
    tail -n 20 "$slurm"/*.out "$slurm"/*.log "$slurm/munge/log" 2> /dev/null
    exit 1
}
for ((i = 0; i < 100; i++)); do
    [[ -S $slurm/munge/socket ]] && break
    sleep 0.1
done
[[ -S $slurm/munge/socket ]] || fail_slurm "munged did not start"
slurmctld -D -i > "$slurm/slurmctld.out" 2>&1 &
daemon_pids+=($!)
slurmd -D > "$slurm/slurmd.out" 2>&1 &
daemon_pids+=($!)
for ((i = 0; i < 300; i++)); do
    [[ $(sinfo -h -o %T 2> /dev/null) == idle ]] && break
    sleep 0.1
done
[[ $(sinfo -h -o %T 2> /dev/null) == idle ]] || fail_slurm "the node did not come up"

# kelvo_in_tree: kelvo's own output, standard error and status in T, run as
# the unprivileged user, which every run of the tree below must give.
kelvo_in_tree() {
    want_status=0
    (cd "$T" && exec "${as_user[@]}" "$kelvo") > "$scratch/want.out" 2> "$scratch/want.err" < /dev/null ||
        want_status=$?
}

# launched NAME COMMAND...: COMMAND (srun, mpirun or a shell line starting
# one) run in T as the unprivileged user; srun's own lines aside, which,
# where the status is not 0, tell which tasks ended so, and nothing else.
launched() {
    local name=$1 status=0
    shift
    (cd "$T" && exec "${as_user[@]}" "$@") > "$scratch/out" 2> "$scratch/err" < /dev/null || status=$?
    # A table written to a file by docs/mpi.md's own lines.
    [[ -f $slurm/jobs/table.txt ]] && cat "$slurm/jobs/table.txt" >> "$scratch/out"
    grep -v '^srun: ' "$scratch/err" > "$scratch/kelvo.err"
    if grep '^srun: ' "$scratch/err" |
        grep -qvE '^srun: error: [^ ]+: tasks? [0-9,-]+: Exited with exit code [0-9]+$' ||
        { [[ $status == 0 ]] && grep -q '^srun: ' "$scratch/err"; }; then
        failed=$((failed + 1))
        echo "FAIL: $name: srun said more than how its tasks ended:"
        grep '^srun: ' "$scratch/err"
        return
    fi
    judge "$name" "$status" "$want_status" "$scratch/kelvo.err"
}

# batch NAME SBATCH_OPTION... < SCRIPT: the job script, submitted as the
# unprivileged user and waited for; its output and standard error, as
# files of Slurm's, and its status.
batch() {
    local name=$1 status=0 job
    shift
    job=$(mktemp "$slurm/jobs/job.XXXXXX")
    cat > "$job"
    chmod 755 "$job"
    rm -f "$slurm/jobs/out" "$slurm/jobs/err"
    "${as_user[@]}" sbatch -Q -W "$@" -o "$slurm/jobs/out" -e "$slurm/jobs/err" "$job" < /dev/null ||
        status=$?
    cp "$slurm/jobs/out" "$scratch/out"
    judge "$name" "$status" "$want_status" "$slurm/jobs/err"
}

# tree_cases WHAT: srun --mpi=pmix with 1, 2 and 4 tasks and mpirun with 4
# ranks in an sbatch allocation, on T, against kelvo there.
tree_cases() {
    local tasks
    kelvo_in_tree
    for tasks in 1 2 4; do
        launched "srun --mpi=pmix -n $tasks, $1" srun --mpi=pmix -n "$tasks" "$KELVO"
    done
    batch "mpirun -np 4 in sbatch, $1" -n 4 <<EOF
#!/bin/sh
cd "$T" && exec "$mpirun" -q --bind-to none "$KELVO"
EOF
}

# An even tree: eight trees of the same shape, files of other sizes.
new_tree
for d in {0..7}; do
    mkdir -p "$T/d$d"/e{0..3}/f{0..2}
    for leaf in "$T/d$d"/e*/f*; do head -c $((d * 100 + ${#leaf})) /dev/zero > "$leaf/data"; done
done
head -c 5 /dev/zero > "$T/top"
tree_cases "an even tree"
even=$T

# A directory two levels down that the user cannot enter: status 3.
locked_deeper_tree
tree_cases "a directory that cannot be entered"

# A path longer than the program forms: status 2.
new_tree
mkdir "$T/short"
head -c 3 /dev/zero > "$T/short/f"
chain "$T" long-name-of-a-directory 200 > /dev/null
tree_cases "a path too long to form"

# srun without PMIx (Slurm's default, or --mpi=pmi2, which Open MPI here
# cannot join): task 0's one line, status 1; with one task, kelvo.
T=$even
kelvo_in_tree
launched "srun -n 1, Slurm's default" srun -n 1 "$KELVO"
want_status=1
printf %s "" > "$scratch/want.out"
echo "kelvo: srun started these tasks without PMIx, and Open MPI cannot join them: use srun --mpi=pmix" \
    > "$scratch/want.err"
launched "srun -n 4, Slurm's default" srun -n 4 "$KELVO"
launched "srun --mpi=pmi2 -n 2" srun --mpi=pmi2 -n 2 "$KELVO"

# Every command line and job script in docs/mpi.md that runs kelvo-mpi,
# in the even tree, each block of lines a script: its paths those of this
# suite, its nodes this one, a table it writes to a file held to kelvo's.
echo "$host slots=2" > "$slurm/hosts"
on_this_node() {
    sed -e "s#/lustre/project#$T#g" -e "s#~/hosts#$slurm/hosts#g" -e 's#--nodes=[0-9]*#--nodes=1#g' \
        -e "s#table\\.txt#$slurm/jobs/table.txt#g" \
        -e "s#\\bmpirun\\b#$mpirun#g" -e "s#\\bkelvo-mpi\\b#$KELVO#g"
}
kelvo_in_tree
shown=0
block=()
while IFS= read -r line || ((${#block[@]})); do
    if [[ $line == "    "* ]]; then
        block+=("${line:4}")
        continue
    fi
    if ((${#block[@]})) && [[ ${block[*]} == *kelvo-mpi* && ${block[*]} != *cmake* ]]; then
        shown=$((shown + 1))
        if [[ ${block[0]} == '#!'* ]]; then
            printf '%s\n' "${block[@]}" | on_this_node > "$scratch/script"
            batch "docs/mpi.md's job script: ${block[-1]}" < "$scratch/script"
        else
            rm -f "$slurm/jobs/table.txt"
            launched "docs/mpi.md: ${block[-1]}" bash -c "$(printf '%s\n' "${block[@]}" | on_this_node)"
        fi
    fi
    block=()
done < "$docs"
holds "docs/mpi.md shows ways of running kelvo-mpi" test "$shown" -gt 0

finish
