#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The release checks' fixture, built by rebuild.sh in a git checkout of the tracked sources:
#   a  umask 022, TZ UTC, LC_ALL C
#   c  umask 077, TZ 14 hours east, LC_ALL C.UTF-8
#   d  as a, but linked dynamically, where the target has a .deb and is this machine's
# Then a again, as a developer's tree is built again: though nothing is relinked, the same
# packages.
release_lock=exclusive
. "$(dirname "$0")/common.sh"

build() {
    name=$1 dir=$2 log=$WORK/$1.log
    (
        cd "$tree" && umask "$3" || exit 1
        zone=$4 locale=$5 date=$6
        shift 6
        exec env -u SOURCE_DATE_EPOCH ${date:+"SOURCE_DATE_EPOCH=$date"} TZ="$zone" \
            LC_ALL="$locale" CXXFLAGS="$distro_cxxflags" \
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
# Ignored, not just untracked: an untracked file would fail the packaging.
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
    # MAKEFLAGS naming a jobserver not handed on: a build warns, runs one job at a time, or fails.
    ! grep -h jobserver "$WORK/$name.log" ||
        fail "the release builds inherited the jobserver of the build that started the tests"
done
for package in $(packages); do
    cp "$tree/mybuild/$package" "$WORK/first-$package" || exit 1
done
build a mybuild 022 UTC0 C "$epoch"
for package in $(packages); do
    cmp -s "$WORK/first-$package" "$tree/mybuild/$package" ||
        fail "build a, configured and built again, made another $package"
    rm "$WORK/first-$package"
done
