# Runs that no table could describe rightly: a start directory without a
# path the program can hold, totals past the largest byte total, memory that
# runs out. Each ends with its message and status, and prints no table.
source "$(dirname "$0")/lib.sh" "$@"

too_large='kelvo: total too large: more than 18,446,744,073,709,551,615 bytes
'
out_of_memory='kelvo: out of memory
'

# Runs a command from the deepest directory of the chain that chain_to made
# below T, one step at a time: no single call takes a path that long.
walk_down='for step in "${@:2:$1}"; do cd "$step" || exit 99; done; shift $(($1 + 1)); exec "$@"'

for length in 4096 4200; do
    for shape in "files only" "with a subdirectory"; do
        new_tree
        chain_to "$T" "$length"
        if [[ $shape == with* ]]; then
            (cd "$T" && for name in "${steps[@]}"; do cd "$name"; done && mkdir s && echo x > s/f)
        fi
        expect "start directory of $length bytes, $shape" 2 \
            $'ERROR in Process_Dirs\nkelvo: cannot get the current directory: Numerical result out of range\n' -- \
            bash -c "$walk_down" - "${#steps[@]}" "${steps[@]}" "$KELVO" < /dev/null
    done
done

# A start directory the user may read but no longer search (taken away
# after entering it): its entries cannot be examined, so no total is known.
new_tree
mkdir "$T/s"
head -c 100 /dev/zero > "$T/f"
echo x > "$T/s/f"
chmod 644 "$T"
if [[ ${#as_user[@]} -gt 0 || ! -x $T ]]; then
    expect "start directory that cannot be searched" 2 \
        $'ERROR in Process_Dirs\nkelvo: cannot get the current directory: Permission denied\n' -- \
        "${as_user[@]}" "$KELVO" < /dev/null
else
    skip "start directory that cannot be searched: the owner of the tree may search it anyway"
fi
chmod 755 "$T"

# Files of 2^63 - 1 bytes: tmpfs keeps sparse files that long. The test
# mounts one of its own as root.
big=9223372036854775807
if ((EUID != 0)); then
    skip "totals past 2^64: mounting tmpfs needs root"
elif ! { mkdir "$scratch/tmpfs" && mount -t tmpfs -o size=1m kelvo-e2e "$scratch/tmpfs"; }; then
    skip "totals past 2^64: tmpfs cannot be mounted here"
else
    trap 'umount "$scratch/tmpfs"; chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT

    # fill SIZE PATH...: sparse files of SIZE bytes, their directories made.
    fill() {
        local size=$1 path
        for path in "${@:2}"; do
            mkdir -p "$(dirname "$T/$path")" && truncate -s "$size" "$T/$path"
        done
    }
    new_tmpfs_tree() {
        T=$(mktemp -d "$scratch/tmpfs/t.XXXXXX")
        chmod 755 "$T"
    }

    new_tmpfs_tree
    fill "$big" a/f b/f
    fill 1 one
    declare -A row=(
        [a]=' a            9,223,372,036,854,775,807   50.00%'
        [b]=' b            9,223,372,036,854,775,807   50.00%'
    )
    expect "a total of exactly 2^64 - 1" 0 -- "$KELVO" < <(report_in_search_order " $T
                                  1    0.00%" 'TOTAL:   18,446,744,073,709,551,615')

    # Each sum that can pass the limit: the start directory's files, one
    # subdirectory's walk, and the grand total, reached exactly and passed.
    while IFS='|' read -r name big_files small_files; do
        new_tmpfs_tree
        fill "$big" $big_files
        fill 2 $small_files
        expect "$name" 1 "$too_large" -- "$KELVO" < /dev/null
    done <<'END'
files of the start directory past 2^64 - 1|f g|h
one subdirectory's walk past 2^64 - 1|a/f a/deeper/g|a/h
the grand total at 2^64|a/f b/g|h
the grand total past 2^64|a/f b/g c/h|d/i
END

    # A sum past 2^64 - 1 and a directory that cannot be entered: the one
    # the walk meets first decides. Run as a user that may not enter it.
    # in_search_order DIR NAME...: those of the names DIR delivers, in order.
    in_search_order() {
        local names=("${@:2}")
        find "$1" -mindepth 1 -maxdepth 1 -printf '%f\n' | grep -xF "${names[@]/#/-e}"
    }
    # Each case twice, the locked directory made before the files and after
    # them, so that both orders occur: name|large files|small file|locked
    # directory|the directory where the order is decided|the entries there
    # that decide it, the one leading to the locked directory last.
    while IFS='|' read -r name large small locked at entries; do
        for made in before after; do
            new_tmpfs_tree
            [[ $made == before ]] && mkdir -p "$T/$locked"
            fill "$big" $large
            fill 2 "$small"
            mkdir -p "$T/$locked" && chmod 000 "$T/$locked"
            if [[ $(in_search_order "$T/$at" $entries | tail -1) == "${entries##* }" ]]; then
                expect "$name, made $made: the sum first" 1 "$too_large" -- "${as_user[@]}" "$KELVO" < /dev/null
            else
                expect "$name, made $made: the locked directory first" 3 \
                    "kelvo: cannot enter $locked: Permission denied"$'\n' -- "${as_user[@]}" "$KELVO" \
                    < <(printf %s "Couldn''t change dir!")
            fi
        done
    done <<'END'
a walk past 2^64 - 1 beside a locked directory|p/f p/g|p/h|q/locked||p q
a walk past 2^64 - 1 and a locked directory in it|z/f z/g|z/h|z/sub/locked|z|f g h sub
END
fi

# Memory that runs out while the subdirectories are listed: the smallest
# address space a run on one file needs, then a start directory whose list
# needs megabytes more than it is given.
fits_in() {
    (cd "$1" && prlimit --as="$2" "$KELVO" > /dev/null 2>&1)
}
new_tree
echo x > "$T/f"
if ! command -v prlimit > /dev/null || ! fits_in "$T" $((1 << 30)); then
    skip "memory exhaustion: this build does not run within an address-space limit"
else
    low=$((1 << 20)) high=$((1 << 30))
    while ((high - low > 65536)); do
        mid=$(((low + high) / 2))
        if fits_in "$T" "$mid"; then high=$mid; else low=$mid; fi
    done
    (cd "$T" && seq -f "%05g$(printf 'd%.0s' $(seq 195))" 0 19999 | xargs mkdir)
    expect "memory exhausted while listing 20,000 subdirectories" 1 "$out_of_memory" -- \
        prlimit --as=$((high + (1 << 20))) "$KELVO" < /dev/null
fi

finish
