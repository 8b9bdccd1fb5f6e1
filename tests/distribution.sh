#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# A distribution builds these sources as it gets them: the source tarball of the release
# fixture, as its upstream tarball, with the packaging kept beside this script in debian/.
# dpkg-buildpackage builds the source package and its binaries, with debhelper's CMake build,
# Debian's hardening flags all on and dpkg's own parallelism, started as a build daemon starts
# it, clean of whatever build started this one.
# The tests its flags can change run in it, none skipped, and pass; its build log shows
# dpkg-buildflags' flags on every compile and link (blhc); the .changes is lintian-clean; the
# package names what is linked in, and its program is hardened as the release's. A build
# without tests (nocheck) needs no GoogleTest, runs no test and makes the same packages.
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

tarball=$(packages_of a)/choochoo-$VERSION.tar.gz deb=$(packages_of a)/$DEB
# The distribution packages the release on its day: its entry is dated as the release's latest
# entry, which dates the distribution's build in turn.
{ date=$(dpkg-parsechangelog -l "$(packages_of a)/changelog" -SDate) &&
    description=$(dpkg-deb --field "$deb" Description); } || fail "cannot read the release's $deb"
rm -rf "$work" || exit 1

# build DIRECTORY full|binary [VARIABLE=VALUE...]: the sources with debian/ unpacked in
# DIRECTORY, then dpkg-buildpackage -us -uc of them, the source package and the binaries
# (full) or the binaries alone, with nothing of this environment but the settings given, as a
# build daemon starts it: a fixed PATH, a HOME and TMPDIR of its own, C.UTF-8, dpkg's
# parallelism; debhelper verbose, so that blhc can read every command. SOURCE_DATE_EPOCH
# comes from debian/changelog. Its log is DIRECTORY/build.log.
build() {
    dir=$1 what=$2 tree=$1/choochoo-$VERSION
    shift 2
    { mkdir -p "$dir/home" "$dir/tmp" && cp "$tarball" "$dir/choochoo_$VERSION.orig.tar.gz" &&
        tar -xzf "$tarball" -C "$dir" && cp -R "$here/debian" "$tree/debian" &&
        rm "$tree/debian/changelog.in" "$tree/debian/control.in" &&
        dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/choochoo/copyright \
            >"$tree/debian/copyright" &&
        sed "s/@VERSION@/$VERSION/; s/@DATE@/$date/" "$here/debian/changelog.in" \
            >"$tree/debian/changelog" &&
        { cat "$here/debian/control.in" && printf 'Description: %s\n' "$description"; } \
            >"$tree/debian/control"; } || fail "cannot unpack the sources in $dir"
    (cd "$tree" &&
        env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            HOME="$dir/home" TMPDIR="$dir/tmp" LC_ALL=C.UTF-8 DH_VERBOSE=1 \
            DEB_BUILD_OPTIONS="parallel=$(nproc)" "$@" dpkg-buildpackage -us -uc --build="$what") \
        >"$dir/build.log" 2>&1 || { cat "$dir/build.log" && fail "dpkg-buildpackage $what failed"; }
}
build "$work/nocheck" binary DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" \
    DEB_BUILD_PROFILES=nocheck &
nocheck=$!
build "$work" full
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
# The labels of the tests its flags can change: CTest's label summary names each that ran.
for label in unit cli install docs; do
    grep -Eq "^$label +=.*\\([1-9][0-9]* tests?\\)" "$log" || {
        echo "no test labelled $label ran"
        status=1
    }
done
[ $status = 0 ] || fail "the build did not run every test it should"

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

# What the package says is linked in (Built-Using and Static-Built-Using), and how its program
# is hardened: the same kind of ELF file (a static PIE is a shared object), an interpreter or
# none, the stack's flags, every relocation done at start and a part read-only after them.
built() {
    fields=$(dpkg-deb --field "$1" Built-Using Static-Built-Using) &&
        dpkg-deb --fsys-tarfile "$1" >"$TMPDIR/data.tar" &&
        tar -xOf "$TMPDIR/data.tar" ./usr/bin/choochoo >"$TMPDIR/program" &&
        headers=$(readelf -hldW "$TMPDIR/program") || return
    printf '%s\n' "$fields" | sed 's/^[A-Za-z-]*: //' | tr ',' '\n' | sed 's/^ *//; /^$/d' |
        sort -u
    printf '%s\n' "$headers" | sed -n 's/^ *Type: *\([A-Z]*\).*/type \1/p'
    printf '%s\n' "$headers" | grep -q '^ *INTERP ' && echo "an interpreter"
    printf '%s\n' "$headers" | grep -q '^ *GNU_RELRO ' && echo "RELRO"
    printf '%s\n' "$headers" | grep -Eq '\((FLAGS|FLAGS_1)\).*NOW' && echo "BIND_NOW"
    printf '%s\n' "$headers" | awk '$1 == "GNU_STACK" { print "stack " $7 }'
}
ours=$(ls "$work"/choochoo_*.deb) || fail "dpkg-buildpackage made no choochoo .deb"
built "$deb" >"$TMPDIR/release" || fail "cannot read $deb"
built "$ours" >"$TMPDIR/ours" || fail "cannot read $ours"
if cmp -s "$TMPDIR/release" "$TMPDIR/ours"; then
    echo "linked and hardened as the release: $(paste -sd, "$TMPDIR/ours" | sed 's/,/, /g')"
else
    echo "linked or hardened otherwise than the release (<):"
    diff "$TMPDIR/release" "$TMPDIR/ours"
    status=1
fi
[ $status = 0 ] || exit $status

# The build without tests: none configured, none run, GoogleTest never looked for, and the
# same packages, byte for byte.
wait $nocheck || exit 1
cache_file=$(ls "$work/nocheck/choochoo-$VERSION/obj-"*/CMakeCache.txt) ||
    fail "the nocheck build configured no build tree"
! grep -Eq '^[0-9]+% tests passed' "$work/nocheck/build.log" ||
    { echo "the nocheck build ran tests" && status=1; }
gtest=$(grep -i gtest "$cache_file" | head -n 3)
[ -z "$gtest" ] || { echo "the nocheck build looked for GoogleTest: $gtest" && status=1; }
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
