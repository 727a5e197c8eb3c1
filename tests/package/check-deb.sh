#!/usr/bin/env bash
# Builds the packages in the build tree BUILD (default: build), checks the
# Debian package's control data, contents and lintian verdict, installs it,
# compares the installed program with the built one on a small tree, opens
# its manual page, and removes the package again. Needs root, for apt-get.
# Usage: tests/package/check-deb.sh [BUILD]
set -euo pipefail
build=$(realpath "${1:-build}")
apt=(apt-get -q -o DPkg::Lock::Timeout=900)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

((EUID == 0)) || fail "installing the package needs root"
# Removing the package at the end must leave the machine as it was found.
if dpkg-query -W -f '${Status}' kelvo 2> /dev/null | grep -q ' installed$' ||
    [[ -e /usr/bin/kelvo ]]; then
    fail "kelvo is already installed here; remove it first"
fi

rm -f "$build"/kelvo_*.deb
cmake --build "$build" --target package
debs=("$build"/kelvo_*.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || fail "expected one kelvo_*.deb in $build"
deb=${debs[0]}

dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
[[ $(dpkg-deb --field "$deb" Package) == kelvo ]] || fail "package name"
[[ $(dpkg-deb --field "$deb" Version) == 1.10 ]] || fail "package version"
[[ $(dpkg-deb --field "$deb" Depends) == *libc6* ]] || fail "no dependencies found"
maintainer=$(sed -n 's/^KELVO_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
[[ $(dpkg-deb --field "$deb" Maintainer) == "$maintainer" ]] || fail "package maintainer"
contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 }')
for path in ./usr/bin/kelvo ./usr/share/man/man1/kelvo.1.gz \
    ./usr/share/doc/kelvo/copyright ./usr/share/doc/kelvo/changelog.gz; do
    grep -qxF "$path" <<< "$contents" || fail "$path missing from the package"
done

# Info tags too: each that the build could clear (hardening, stripping) fails.
lintian --info --fail-on error,warning,info "$deb" || fail "lintian found tags in $deb"
echo "lintian: no errors, warnings or info tags"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-deb.XXXXXX")
installed=no
cleanup() {
    if [[ $installed == yes ]]; then
        "${apt[@]}" purge -y kelvo
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

"${apt[@]}" install -y "$deb"
installed=yes
[[ $(file -b /usr/bin/kelvo) == *", stripped"* ]] || fail "installed program not stripped"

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

MANPAGER=cat MANWIDTH=80 man kelvo > "$scratch/manual" || fail "man kelvo failed"
grep -q '^NAME' "$scratch/manual" && grep -q 'show how many bytes' "$scratch/manual" ||
    fail "man kelvo did not show the manual"

"${apt[@]}" purge -y kelvo
installed=no
[[ ! -e /usr/bin/kelvo && ! -e /usr/share/doc/kelvo ]] || fail "files left after purge"

# The README's install, under a prefix of the check's own: stripped as the
# package's program is, with its manual page.
cmake --install "$build" --prefix "$scratch/prefix" --strip > /dev/null || fail "cmake --install failed"
[[ $(file -b "$scratch/prefix/bin/kelvo") == *", stripped"* ]] || fail "cmake --install --strip kept symbols"
[[ -f $scratch/prefix/share/man/man1/kelvo.1.gz ]] || fail "cmake --install left out the manual page"
echo "PASS: the Debian package builds, installs, runs, shows its manual and uninstalls; cmake --install strips"
