#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# A distribution's build of the fixture's source tarball with the packaging in debian/ here,
# started as a build daemon starts it: the tests its flags can change pass, none skipped; blhc
# finds dpkg-buildflags' flags on every compile and link, lintian nothing; the package is linked
# and hardened as the release's; a nocheck build runs none and makes the same packages.
here=$(cd "$(dirname "$0")" && pwd)
RELEASE_SCRIPTS=$here/release
. "$here/release/common.sh"
work=$DISTRIBUTION
need dpkg-buildpackage dh lintian blhc readelf
# The archive check reads the packages left in DISTRIBUTION: this holds their lock alone.
exec 8>"$work.lock" || exit 1
flock -n -x 8 || { echo "waiting for another run's distribution build in this tree" && flock -x 8; }

tarball=$(packages_of a)/choochoo-$VERSION.tar.gz deb=$(packages_of a)/$DEB
# The distribution's changelog entry, dated as the release's latest, dates its build.
{ date=$(dpkg-parsechangelog -l "$(packages_of a)/changelog" -SDate) &&
    description=$(dpkg-deb --field "$deb" Description); } || fail "cannot read the release's $deb"
rm -rf "$work" || exit 1

# build DIRECTORY full|binary [VARIABLE=VALUE...]: dpkg-buildpackage in DIRECTORY, given only
# what a build daemon gives it; DH_VERBOSE so that blhc can read every command.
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

# A test that failed failed dh_auto_test, and so dpkg-buildpackage.
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+$' "$log") ||
    fail "the build ran no tests: $(tail -n 20 "$log")"
echo "the build's tests: $summary"
status=0
# CTest counts a skipped test as passed.
for test in $(skipped "$log"); do
    echo "skipped: $test"
    awk -v test="$test" '$0 ~ "^[0-9/]+ Test: " test "$" { on = 1 }
        on && /^skipped: / { print "  " $0 } on && / end time: / { on = 0 }' \
        "$work/choochoo-$VERSION/obj-"*/Testing/Temporary/LastTest.log
    status=1
done
for label in unit cli install docs; do
    grep -Eq "^$label +=.*\\([1-9][0-9]* tests?\\)" "$log" || {
        echo "no test labelled $label ran"
        status=1
    }
done
[ $status = 0 ] || fail "the build did not run every test it should"

# --debian: Debian's g++ makes PIE by default, without -fPIE on the line.
echo "blhc:"
blhc --all --debian "$log" || {
    echo "the build log lacks dpkg-buildflags' flags (above)"
    status=1
}
changes=$(ls "$work"/*.changes) || fail "dpkg-buildpackage made no .changes"
echo "lintian $(basename "$changes"):"
# By name: lintian 2.116 decodes a path twice, missing the .changes's files on a non-ASCII path.
(cd "$work" && lintian --fail-on error,warning,info --display-info "$(basename "$changes")") ||
    status=1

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
