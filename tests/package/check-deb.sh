#!/usr/bin/env bash
# Builds the packages in the build tree BUILD (default: build), checks the
# Debian packages' control data, contents and lintian verdicts (kelvo's, and
# kelvo-mpi's where the build makes one), installs them, compares the
# installed programs with the built kelvo on a small tree (kelvo-mpi under
# mpirun with two ranks), opens their manual pages, and removes the packages
# again; then builds kelvo-mpi as docs/mpi.md says, and installs it. Needs
# root, for apt-get.
# Usage: tests/package/check-deb.sh [BUILD]
set -euo pipefail
build=$(realpath "${1:-build}")
apt=(apt-get -q -o DPkg::Lock::Timeout=900)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

((EUID == 0)) || fail "installing the package needs root"
# The packages the build makes: kelvo-mpi's where it builds kelvo-mpi.
packages=(kelvo)
[[ -x $build/kelvo-mpi ]] && packages+=(kelvo-mpi)

# Removing the packages at the end must leave the machine as it was found.
for package in "${packages[@]}"; do
    if dpkg-query -W -f '${Status}' "$package" 2> /dev/null | grep -q ' installed$' ||
        [[ -e /usr/bin/$package ]]; then
        fail "$package is already installed here; remove it first"
    fi
done

rm -f "$build"/kelvo_*.deb "$build"/kelvo-mpi_*.deb
cmake --build "$build" --target package
maintainer=$(sed -n 's/^KELVO_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
debs=()
# check_deb PACKAGE DEPENDENCY: the one PACKAGE_*.deb of the build, its
# fields (DEPENDENCY among the dependencies dpkg-shlibdeps found), its
# files and lintian's verdict; added to debs.
check_deb() {
    local package=$1 found deb contents path
    found=("$build/${package}"_*.deb)
    ((${#found[@]} == 1)) && [[ -f ${found[0]} ]] || fail "expected one ${package}_*.deb in $build"
    deb=${found[0]}
    dpkg-deb --info "$deb"
    dpkg-deb --contents "$deb"
    [[ $(dpkg-deb --field "$deb" Package) == "$package" ]] || fail "$package: package name"
    [[ $(dpkg-deb --field "$deb" Version) == 1.10 ]] || fail "$package: package version"
    [[ $(dpkg-deb --field "$deb" Depends) == *libc6*"$2"* ]] || fail "$package: no $2 among the dependencies"
    [[ $(dpkg-deb --field "$deb" Maintainer) == "$maintainer" ]] || fail "$package: package maintainer"
    contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 }')
    for path in ./usr/bin/$package ./usr/share/man/man1/$package.1.gz \
        ./usr/share/doc/$package/copyright ./usr/share/doc/$package/changelog.gz; do
        grep -qxF "$path" <<< "$contents" || fail "$path missing from the package"
    done
    # Info tags too: each that the build could clear (hardening, stripping) fails.
    lintian --info --fail-on error,warning,info "$deb" || fail "lintian found tags in $deb"
    echo "lintian: no errors, warnings or info tags in $deb"
    debs+=("$deb")
}
check_deb kelvo libstdc++6
[[ -x $build/kelvo-mpi ]] && check_deb kelvo-mpi libopenmpi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-deb.XXXXXX")
installed=no
cleanup() {
    if [[ $installed == yes ]]; then
        "${apt[@]}" purge -y "${packages[@]}"
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

"${apt[@]}" install -y "${debs[@]}"
installed=yes
for package in "${packages[@]}"; do
    [[ $(file -b "/usr/bin/$package") == *", stripped"* ]] || fail "installed $package not stripped"
done

tree=$scratch/tree
mkdir -p "$tree/src/deep" "$tree/a rather long name" "$tree/empty"
printf '%05000d' 0 > "$tree/top"
printf '%0123d' 0 > "$tree/src/deep/file"
printf '%07777d' 0 > "$tree/a rather long name/file"

# run_in_tree PROGRAM [ARG...]: PROGRAM's output and exit status, run in the tree.
run_in_tree() {
    local status=0
    (cd "$tree" && exec "$@") 2>&1 || status=$?
    echo "status $status"
}

# same_output [ARG...]: the installed program prints the same and ends with
# the same status as the built one.
same_output() {
    run_in_tree "$build/kelvo" "$@" > "$scratch/built"
    run_in_tree /usr/bin/kelvo "$@" > "$scratch/installed"
    diff -u "$scratch/built" "$scratch/installed" ||
        fail "installed and built programs differ (arguments: $*)"
}

same_output
cat "$scratch/installed"
same_output --help

# manual PAGE TEXT: man PAGE shows the manual, TEXT in it.
manual() {
    MANPAGER=cat MANWIDTH=80 man "$1" > "$scratch/manual" || fail "man $1 failed"
    grep -q '^NAME' "$scratch/manual" && grep -q "$2" "$scratch/manual" ||
        fail "man $1 did not show the manual"
}
manual kelvo 'show how many bytes'

# kelvo-mpi from the package, under mpirun with two ranks, as an
# unprivileged user: the built kelvo's report.
if [[ " ${packages[*]} " == *" kelvo-mpi "* ]]; then
    chmod 755 "$scratch"
    run_in_tree "$build/kelvo" > "$scratch/built"
    run_in_tree setpriv --reuid=65534 --regid=65534 --clear-groups \
        mpirun -q -np 2 kelvo-mpi > "$scratch/installed"
    diff -u "$scratch/built" "$scratch/installed" || fail "mpirun -np 2 kelvo-mpi and the built kelvo differ"
    manual kelvo-mpi 'spread over the ranks'
fi

"${apt[@]}" purge -y "${packages[@]}"
installed=no
for package in "${packages[@]}"; do
    [[ ! -e /usr/bin/$package && ! -e /usr/share/doc/$package ]] || fail "$package: files left after purge"
done

# The README's install, under a prefix of the check's own: stripped as the
# packages' programs are, each with its manual page.
cmake --install "$build" --prefix "$scratch/prefix" --strip > /dev/null || fail "cmake --install failed"
for package in "${packages[@]}"; do
    [[ $(file -b "$scratch/prefix/bin/$package") == *", stripped"* ]] || fail "cmake --install --strip kept symbols of $package"
    [[ -f $scratch/prefix/share/man/man1/$package.1.gz ]] || fail "cmake --install left out $package's manual page"
done

# docs/mpi.md's build line, as it stands, in a copy of the source: a plain
# build that makes kelvo-mpi alone, which cmake --install then installs with
# its manual page.
if [[ " ${packages[*]} " == *" kelvo-mpi "* ]]; then
    source_dir=$(cd "$(dirname "$0")/../.." && pwd)
    line=$(sed -n 's/^    \(cmake -B build .*--target kelvo-mpi.*\)$/\1/p' "$source_dir/docs/mpi.md")
    [[ -n $line ]] || fail "docs/mpi.md shows no line that builds kelvo-mpi"
    mkdir "$scratch/source"
    tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$scratch/source" -xf -
    (cd "$scratch/source" && sh -c "$line") > "$scratch/build.log" 2>&1 ||
        { cat "$scratch/build.log"; fail "docs/mpi.md's build line failed: $line"; }
    [[ -x $scratch/source/build/kelvo-mpi && ! -e $scratch/source/build/kelvo ]] ||
        fail "docs/mpi.md's build line did not make kelvo-mpi alone"
    cmake --install "$scratch/source/build" --prefix "$scratch/plain" > /dev/null || fail "cmake --install failed"
    [[ -x $scratch/plain/bin/kelvo-mpi && -f $scratch/plain/share/man/man1/kelvo-mpi.1.gz ]] ||
        fail "cmake --install left out kelvo-mpi or its manual page, built by name"
fi
echo "PASS: the Debian packages (${packages[*]}) build, install, run, show their manuals and uninstall; cmake --install strips"
[[ " ${packages[*]} " == *" kelvo-mpi "* ]] && echo "PASS: docs/mpi.md's build line makes kelvo-mpi, and cmake --install installs it"
