# Shared by the Windows suites: the end-to-end helpers, with kelvo.exe run
# under Wine. Usage from a suite: source lib.sh "$@", where the arguments are
# kelvo.exe and the command that runs it (wine).
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh" "$1"
shift
wine=("$@")
kelvo_exe=("${wine[@]}" "$KELVO")

# The Windows form of the Linux path $1, as Wine shows it on drive Z:.
win_path() {
    printf 'Z:%s' "${1//\//\\}"
}

# Standard input with CR LF line ends, as a Windows program writes text.
crlf() {
    sed 's/$/\r/'
}

# Wine delivers a directory's entries sorted by name, case folded; ASCII
# folding is enough for the names these suites use.
dirs_in_search_order() {
    find "$T" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | LC_ALL=C sort -f
}

# Whether Wine's hidden and system bits can be set here: they live in an
# extended attribute, which needs a file system that keeps them.
can_set_dos_attributes() {
    local probe=$scratch/attribute-probe
    mkdir -p "$probe"
    setfattr -n user.DOSATTRIB -v '"0x2"' "$probe" 2> /dev/null
}

# dos_attributes VALUE PATH...: sets Wine's hidden (0x2) and system (0x4) bits.
dos_attributes() {
    local value=$1
    shift
    setfattr -n user.DOSATTRIB -v "\"$value\"" "$@"
}
