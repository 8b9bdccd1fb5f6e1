#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The fixture of the release checks: the tracked sources as a git checkout of their own, with
# a file that git ignores and the build directories inside it, built and packaged by rebuild.sh
# twice, with the same distribution CXXFLAGS (-g among them):
#   a  with SOURCE_DATE_EPOCH set; umask 022, TZ UTC, LC_ALL C
#   c  without it, so that the release day dates the packages; umask 077, TZ 14 hours east,
#      LC_ALL C.UTF-8
#   d  as a, but linked dynamically (-DCHOOCHOO_STATIC=OFF), where the target has a .deb and
#      is this machine's own: its .deb's Depends are dpkg-shlibdeps's
# Then a again, configured and built as a developer's tree is: though nothing is relinked, the
# same packages.
# reproducible.sh then rebuilds them as rebuilders would, under reprotest.
release_lock=exclusive
. "$(dirname "$0")/common.sh"

# build NAME BUILD_DIR UMASK TZ LC_ALL SOURCE_DATE_EPOCH (empty: unset) [CMAKE_OPTION...]
build() {
    name=$1 dir=$2 log=$WORK/$1.log
    (
        cd "$tree" || exit 1
        umask "$3"
        TZ=$4 LC_ALL=$5 CXXFLAGS=$distro_cxxflags && export TZ LC_ALL CXXFLAGS
        if [ -n "$6" ]; then
            SOURCE_DATE_EPOCH=$6 && export SOURCE_DATE_EPOCH
        else
            unset SOURCE_DATE_EPOCH
        fi
        shift 6
        sh "$RELEASE_SCRIPTS/rebuild.sh" "$dir" "$@"
    ) >"$log" 2>&1 || {
        cat "$log"
        fail "build $name of the release failed"
    }
    echo "$tree/$dir" >"$WORK/$name.dir"
}

rm -rf "$WORK" && mkdir -p "$WORK" || exit 1

tree=$WORK/a/choochoo
sh "$RELEASE_SCRIPTS/../checkout.sh" "$SOURCE" "$tree" || exit 1
# A file that git ignores: with an untracked one that it does not, packaging would fail.
echo "not for the tarball" >"$tree/notes.txt" || exit 1
if [ -d "$tree/.git" ]; then
    mkdir -p "$tree/.git/info" && echo notes.txt >>"$tree/.git/info/exclude" || exit 1
fi

build a mybuild 022 UTC0 C "$epoch" &
build c mybuild-unset 077 XYZ-14 C.UTF-8 "" &
dynamic=""
if [ -n "$DEB" ] && [ -z "$TOOLCHAIN_FILE" ]; then
    dynamic=d
    build d mybuild-dynamic 022 UTC0 C "$epoch" -DCHOOCHOO_STATIC=OFF &
fi
wait
for name in a c $dynamic; do
    [ -f "$WORK/$name.dir" ] || fail "build $name failed"
done
# A make that started these tests without handing on its jobserver leaves a MAKEFLAGS behind
# that names it: a build that inherits it warns and runs one job at a time, or fails.
if grep -h jobserver "$WORK/a.log" "$WORK/c.log" ${dynamic:+"$WORK/d.log"}; then
    fail "the release builds inherited the jobserver of the build that started the tests"
fi

for package in $(packages); do
    cp "$tree/mybuild/$package" "$WORK/first-$package" || exit 1
done
build a mybuild 022 UTC0 C "$epoch"
for package in $(packages); do
    cmp -s "$WORK/first-$package" "$tree/mybuild/$package" ||
        fail "build a, configured and built again, made another $package"
    rm "$WORK/first-$package"
done
