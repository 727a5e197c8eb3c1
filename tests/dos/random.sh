# Random trees, each put both on a FAT image for KELVO.EXE under DOSBox and
# in a volume description for kelvo-dos, the stand-in build: their outputs,
# error outputs and statuses must be the same, byte for byte. Seeds 1 to 30
# run by default; KELVO_DOS_RANDOM_SEEDS=N runs 1 to N, and
# KELVO_DOS_RANDOM_SEED=S only the seed S that a failure names.
# Arguments: KELVO.EXE RUNERR.EXE DOSBOX KELVO-DOS.
source "$(dirname "$0")/lib.sh" "$@"
standin=${4-}
if [[ -z $standin ]]; then
    echo "SKIP: no stand-in build to compare with (this DOS build was made on its own)"
    exit 77
fi

if [[ -n ${KELVO_DOS_RANDOM_SEED-} ]]; then
    seeds=("$KELVO_DOS_RANDOM_SEED")
else
    seeds=($(seq "${KELVO_DOS_RANDOM_SEEDS:-30}"))
fi
for seed in "${seeds[@]}"; do
    new_volume < <("$python" "$(dirname "$0")/random_volume.py" "$seed")
    status=0
    "$standin" "$V" > "$scratch/want" 2> "$scratch/want-err" || status=$?
    err=$(cat "$scratch/want-err"; echo .)
    dos_case_exact "seed $seed (KELVO_DOS_RANDOM_SEED=$seed)" "$status" "${err%.}" "$scratch/want"
done

run_cases
finish
