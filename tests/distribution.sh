#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# A distribution builds these sources as it gets them, the source tarball of the release
# fixture, with the packaging kept beside this script in debian/: dpkg-buildpackage of the
# source package and its binaries, with debhelper's CMake build, Debian's hardening flags all
# on and dpkg's own parallelism, started as a build daemon starts it, clean of whatever build
# started this one. The tests its flags can change run in it, none skipped, and pass; its
# build log shows dpkg-buildflags' flags on every compile and link (blhc); the .changes is
# lintian-clean; the package names what is linked in, and its program is hardened as the
# release's. A build without tests (nocheck) needs no GoogleTest, runs no test and makes
# the same packages.
# The packages stay in DISTRIBUTION: choochoo_VERSION-1_ARCH.deb, its -dbgsym, the .dsc and
# the .changes.
here=$(cd "$(dirname "$0")" && pwd)
RELEASE_SCRIPTS=$here/release
. "$here/release/common.sh"
work=$DISTRIBUTION
need dpkg-buildpackage dh lintian blhc readelf
# What it makes, the archive check reads: it holds its lock alone meanwhile.
exec 8>"$work.lock" || exit 1
flock -n -x 8 || { echo "waiting for another run's distribution build in this tree" && flock -x 8; }

# The labels of the tests that this build runs: those its flags can change.
labels="unit cli install docs"

# The release's source tarball, as Debian's upstream tarball.
tarball=$(packages_of a)/choochoo-$VERSION.tar.gz
deb=$(packages_of a)/$DEB
rm -rf "$work" || exit 1

# unpacked DIRECTORY: the sources with debian/ in DIRECTORY/choochoo-VERSION.
unpacked() {
    sh "$here/debian-tree.sh" "$tarball" "$deb" "$VERSION" "$1"
}

# build DIRECTORY full|binary [VARIABLE=VALUE...]: dpkg-buildpackage -us -uc of DIRECTORY's
# sources, the source package and the binaries (full) or the binaries alone, with nothing
# of this environment but the settings given, as a build daemon starts it: a fixed PATH, a
# HOME and TMPDIR of its own, C.UTF-8, dpkg's parallelism; debhelper verbose, so that blhc
# can read every command. SOURCE_DATE_EPOCH comes from debian/changelog. Its log is
# DIRECTORY/build.log.
build() {
    dir=$1 what=$2
    shift 2
    mkdir -p "$dir/home" "$dir/tmp" || return
    (cd "$dir/choochoo-$VERSION" &&
        env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            HOME="$dir/home" TMPDIR="$dir/tmp" LC_ALL=C.UTF-8 DH_VERBOSE=1 \
            DEB_BUILD_OPTIONS="parallel=$(nproc)" "$@" dpkg-buildpackage -us -uc --build="$what") \
        >"$dir/build.log" 2>&1
}

unpacked "$work" || fail "cannot unpack the sources"
# And beside it, the same without tests.
unpacked "$work/nocheck" || fail "cannot unpack the sources"
build "$work/nocheck" binary DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" DEB_BUILD_PROFILES=nocheck &
nocheck=$!
build "$work" full
full=$?
wait $nocheck
nocheck=$?
[ $full = 0 ] || {
    cat "$work/build.log"
    fail "dpkg-buildpackage failed"
}
log=$work/build.log

# dh_auto_test runs CTest, whose summary closes its output.
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+$' "$log") ||
    fail "the build ran no tests: $(tail -n 20 "$log")"
echo "the build's tests: $summary"
case $summary in
"100% tests passed, 0 tests failed out of "*) ;;
*) fail "not every test passed" ;;
esac
status=0
# CTest counts a skipped test as passed: none may skip. Each with its reason, as it said it.
for test in $(skipped "$log"); do
    echo "skipped: $test"
    awk -v test="$test" '$0 ~ "^[0-9/]+ Test: " test "$" { on = 1 }
        on && /^skipped: / { print "  " $0 } on && / end time: / { on = 0 }' \
        "$work/choochoo-$VERSION/obj-"*/Testing/Temporary/LastTest.log
    status=1
done
# CTest's label summary names each label that ran, with its count.
for label in $labels; do
    grep -Eq "^$label +=.*\\([1-9][0-9]* tests?\\)" "$log" || {
        echo "no test labelled $label ran"
        status=1
    }
done
[ $status = 0 ] || fail "the build did not run every test it should"

# Every compile and link line carries dpkg-buildflags' flags, hardening=+all's included.
# Debian's g++ builds PIE by default, so -fPIE need not be on the line (--debian).
echo "blhc:"
blhc --all --debian "$log" || {
    echo "the build log lacks dpkg-buildflags' flags (above)"
    status=1
}

changes=$(ls "$work"/*.changes) || fail "dpkg-buildpackage made no .changes"
echo "lintian $(basename "$changes"):"
# By its name in its directory: lintian 2.116 decodes a path it is given twice, and finds no
# file that the .changes lists where that path holds a letter beyond ASCII.
(cd "$work" && lintian --fail-on error,warning,info --display-info "$(basename "$changes")") ||
    status=1

# What is linked into the program, as its package names it: the sources the project's own
# .deb names, found from its link (Built-Using and Static-Built-Using).
sources() {
    fields=$(dpkg-deb --field "$1" Built-Using Static-Built-Using) || return
    printf '%s\n' "$fields" | sed 's/^[A-Za-z-]*: //' | tr ',' '\n' | sed 's/^ *//; /^$/d' |
        sort -u | paste -sd, - | sed 's/,/, /g'
}
ours=$(ls "$work"/choochoo_*.deb) || fail "dpkg-buildpackage made no choochoo .deb"
expected=$(sources "$deb") || fail "cannot read $deb"
named=$(sources "$ours") || fail "cannot read $ours"
if [ "$named" = "$expected" ]; then
    echo "Built-Using: $named"
else
    echo "Built-Using names \"$named\"; linked in: \"$expected\""
    status=1
fi

# The program it built is hardened as the release's is: the same kind of ELF file (a static
# PIE is a shared object), no interpreter where the release has none, a stack that is not
# executable, every relocation done at start and a part made read-only after them.
hardening() {
    dpkg-deb --fsys-tarfile "$1" | tar -xOf - ./usr/bin/choochoo >"$work/program" || return
    headers=$(readelf -hldW "$work/program") || return
    printf '%s\n' "$headers" | sed -n 's/^ *Type: *\([A-Z]*\).*/type \1/p'
    printf '%s\n' "$headers" | grep -q '^ *INTERP ' && echo "an interpreter"
    printf '%s\n' "$headers" | grep -q '^ *GNU_RELRO ' && echo "RELRO"
    printf '%s\n' "$headers" | grep -Eq '\((FLAGS|FLAGS_1)\).*NOW' && echo "BIND_NOW"
    printf '%s\n' "$headers" | awk '$1 == "GNU_STACK" { print "stack " $7 }'
    rm -f "$work/program"
}
expected=$(hardening "$deb") || fail "cannot read the program of $deb"
built=$(hardening "$ours") || fail "cannot read the program of $ours"
if [ "$built" = "$expected" ]; then
    echo "hardened as the release: $(echo "$built" | paste -sd, - | sed 's/,/, /g')"
else
    echo "hardened otherwise than the release: $(echo "$built" | paste -sd, -) against $(echo "$expected" | paste -sd, -)"
    status=1
fi
[ $status = 0 ] || exit $status

# The build without tests: none configured, none run, GoogleTest never looked for, and the
# same packages, byte for byte.
[ $nocheck = 0 ] || {
    cat "$work/nocheck/build.log"
    fail "dpkg-buildpackage with nocheck failed"
}
nolog=$work/nocheck/build.log
if grep -Eq '^[0-9]+% tests passed' "$nolog"; then
    echo "the nocheck build ran tests"
    status=1
fi
if grep -qi gtest "$work/nocheck/choochoo-$VERSION/obj-"*/CMakeCache.txt; then
    echo "the nocheck build looked for GoogleTest: $(grep -i gtest "$work/nocheck/choochoo-$VERSION/obj-"*/CMakeCache.txt | head -n 3)"
    status=1
fi
for package in "$work/nocheck"/*.deb; do
    name=$(basename "$package")
    if cmp -s "$package" "$work/$name"; then
        echo "the same with nocheck: $name"
    else
        echo "$name differs with nocheck"
        status=1
    fi
done
exit $status
