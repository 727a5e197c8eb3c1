# Shared by the DOSBox suites: the end-to-end helpers, with KELVO.EXE run
# under DOSBox on FAT disk images. A suite declares its cases with dos_case,
# each on the volume description in $V, and run_cases runs them all in one
# DOSBox start, then compares every output, error output and status.
# Usage from a suite: source lib.sh KELVO.EXE RUNERR.EXE DOSBOX; cases;
# run_cases; finish.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh" "$1"
runerr=$(realpath "$2")
dosbox=$3
python=${PYTHON:-python3}
fat_image=$(dirname "${BASH_SOURCE[0]}")/fat_image.py
cases=$scratch/cases  # drive X: the outputs, one set of files per case
mkdir -p "$cases" "$scratch/bin" "$scratch/home"
cp "$KELVO" "$scratch/bin/KELVO.EXE"  # drive Y: the programs
cp "$runerr" "$scratch/bin/RUNERR.EXE"
T=$scratch
case_count=0
case_names=()
batch=  # the lines of CASES.BAT, which runs them all

# new_volume: a fresh volume description V, read from standard input (the
# instructions are listed in standin/standin.hpp).
new_volume() {
    V=$(mktemp "$scratch/volume.XXXXXX")
    cat > "$V"
}

# The batch lines that write case N's status by an `if errorlevel` chain,
# highest level first. Each level has a label of its own to go to, since a
# redirection on an `if` line takes effect even when the test fails.
status_chain() {
    local level levels=(255 128 64 32 16 8 7 6 5 4 3 2 1)
    for level in "${levels[@]}"; do
        printf 'if errorlevel %s goto L%s_%s\r\n' "$level" "$1" "$level"
    done
    printf 'echo 0 >x:\\%s.ST\r\ngoto D%s\r\n' "$1" "$1"
    for level in "${levels[@]}"; do
        printf ':L%s_%s\r\necho %s >x:\\%s.ST\r\ngoto D%s\r\n' "$1" "$level" "$level" "$1" "$1"
    done
    printf ':D%s\r\n' "$1"
}

# dos_case NAME STATUS [STDERR] -- [/1] [ARG...]: KELVO.EXE with ARGs, run
# in the directory that V's cd names, on a disk image of V; its standard
# output is to be this function's standard input, with CR LF line ends,
# and its standard error STDERR. /1 runs it with standard output closed.
dos_case() {
    local name=$1 status=$2 err=
    shift 2
    if [[ $1 != -- ]]; then err=$1; shift; fi
    shift
    sed 's/$/\r/' > "$scratch/want"
    dos_case_exact "$name" "$status" "$err" "$scratch/want" "$@"
}

# dos_case_exact NAME STATUS STDERR FILE [/1] [ARG...]: the same, with the
# standard output expected in FILE, byte for byte.
dos_case_exact() {
    local name=$1 status=$2 err=$3 want=$4 n start option=
    shift 4
    if [[ ${1-} == /1 ]]; then option='/1 '; shift; fi
    n=$((++case_count))
    case_names[n]=$name
    if ! start=$("$python" "$fat_image" "$V" "$cases/$n.img"); then
        echo "FAIL: $name: the disk image could not be made"
        failed=$((failed + 1))
        return
    fi
    cp "$want" "$cases/$n.want"
    printf '%s\n' "$status" > "$cases/$n.want-status"
    printf %s "$err" > "$cases/$n.want-err"
    batch+="imgmount c $cases/$n.img -t hdd -fs fat -size 512,63,16,32 >x:\\$n.MNT"$'\r\n'
    batch+=$'c:\r\n'"cd $start"$'\r\n'
    batch+="y:\\RUNERR.EXE ${option}x:\\$n.ERR y:\\KELVO.EXE $* >x:\\$n.OUT"$'\r\n'
    batch+=$(status_chain "$n")$'\n'
    batch+=$'x:\r\n'"imgmount -u c >x:\\$n.UMT"$'\r\n'
}

# Sound, joystick and serial ports off, the fastest core DOSBox runs DOS
# programs on, and no prompt on an error: DOSBox runs the cases and exits.
# (The cases are a batch file of their own: DOSBox's autoexec holds only a
# few kilobytes.)
write_config() {
    cat <<EOF
[sdl]
fullscreen=false
waitonerror=false
[dosbox]
memsize=4
[cpu]
core=normal
cycles=max
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled
[dos]
xms=false
ems=false
umb=false
[autoexec]
mount x $cases
mount y $scratch/bin
x:\\CASES.BAT
EOF
}

# Case N's outcome as a command's: the output and error output KELVO.EXE
# wrote, and the status the batch file found.
case_outcome() {
    cat "$cases/$1.OUT" 2> /dev/null
    cat "$cases/$1.ERR" >&2 2> /dev/null
    [[ -e $cases/$1.ST ]] || exit 99
    exit "$(tr -dc 0-9 < "$cases/$1.ST")"
}

# Runs every case declared so far in one DOSBox start with a home of its
# own, then compares each one's outcome with what it expects.
run_cases() {
    local n
    write_config > "$scratch/dosbox.conf"
    printf '%sexit\r\n' "$batch" > "$cases/CASES.BAT"
    if ! HOME=$scratch/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        timeout 300 "$dosbox" -conf "$scratch/dosbox.conf" > "$scratch/dosbox.log" 2>&1; then
        echo "DOSBox did not end by itself:"
        cat "$scratch/dosbox.log"
    fi
    local err
    for ((n = 1; n <= case_count; n++)); do
        [[ -e $cases/$n.want ]] || continue
        err=$(cat "$cases/$n.want-err"; echo .)  # kept whole, line ends and all
        expect "${case_names[n]}" "$(< "$cases/$n.want-status")" "${err%.}" \
            -- bash -c "cases=\$1; $(declare -f case_outcome); case_outcome \$2" - "$cases" "$n" \
            < "$cases/$n.want"
    done
}
