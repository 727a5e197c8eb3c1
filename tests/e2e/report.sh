# The program's report and help screen on real trees.
source "$(dirname "$0")/lib.sh" "$@"

# Any argument shows the help screen without looking at the file system:
# here the current directory is removed before the program starts.
in_removed_dir() {
    mkdir -p "$T"
    expect "$@"
}
vanish='rmdir "$PWD" && exec "$@"'
new_tree
T=$T/gone
for args in x -h --help '' 'a b'; do
    in_removed_dir "help for '$args'" 0 -- bash -c "$vanish" - "$KELVO" "$args" <<< "$help_screen"
done
in_removed_dir "help for two arguments" 0 -- bash -c "$vanish" - "$KELVO" one two <<< "$help_screen"

# A start directory that was removed has no path: no table can name it,
# and standard error says why after the message.
in_removed_dir "removed start directory" 2 $'ERROR in Process_Dirs\nkelvo: cannot get the current directory: No such file or directory\n' -- \
    bash -c "$vanish" - "$KELVO" < /dev/null

new_tree
touch "$T/empty-file"
mkdir -p "$T/empty-dir/deeper" "$T/.hidden-empty"
touch "$T/empty-dir/deeper/nothing"
mkfifo "$T/empty-dir/fifo"
expect "no bytes anywhere" 4 -- "$KELVO" <<< $'\n'" No Disk Usage under: $T"

# Files directly in the start directory (a plain file, a dot file, links, a
# FIFO) and subdirectories with a nested tree, a hard link, a link looping
# upwards, odd names, a dot directory and an empty one. A link counts the
# length of its own text and is never followed.
new_tree
head -c 1234 /dev/zero > "$T/top.txt"
head -c 10 /dev/zero > "$T/.profile"
ln -s top.txt "$T/file-link"
ln -s src "$T/dir-link"
mkfifo "$T/fifo"
mkdir -p "$T/src/nested/deeper" "$T/.git/objects" "$T/my %s dir" "$T/%n%s" "$T/empty"
head -c 100 /dev/zero > "$T/src/a"
ln "$T/src/a" "$T/src/nested/a-again"
head -c 200 /dev/zero > "$T/src/nested/deeper/b"
ln -s ../../.. "$T/src/nested/deeper/up"
head -c 50 /dev/zero > "$T/.git/objects/x"
head -c 5 /dev/zero > "$T/my %s dir/f"
head -c 2 /dev/zero > "$T/%n%s/f"
declare -A row=(
    [src]=' src                            408   23.73%'
    [.git]=' .git                            50    2.91%'
    ['my %s dir']=' my %s dir                        5    0.29%'
    ['%n%s']=' %n%s                             2    0.12%'
    [empty]=' empty                            0    0.00%'
)
report_in_search_order " $T
                              1,254   72.95%" \
    'TOTAL:                        1,719' > "$scratch/mixed.want"
expect "mixed tree" 0 -- "$KELVO" < "$scratch/mixed.want"

# Sums past 32 bits, from sparse files.
past_4gib_tree
report_in_search_order " $T
                      2,147,483,649   20.00%" \
    'TOTAL:               10,737,418,241' > "$scratch/big.want"
expect "totals past 4 GiB" 0 -- "$KELVO" < "$scratch/big.want"

finish
