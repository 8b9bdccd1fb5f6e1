#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The distribution's package, tested as installed: autopkgtest runs debian/tests/ of its
# source package against it, in a throwaway chroot unpacked from the minbase system, which
# autopkgtest installs the package and the tests' dependencies into. Nothing of it touches
# this machine's own system.
# Usage: autopkgtest.sh
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
dir=$WORK/autopkgtest
need_archive "$dir" autopkgtest dpkg-source
[ -f "$WORK/minbase.tar.gz" ] || fail "no minbase system in $WORK: its fixture made none"

timed "source package" source_package "$dir/source" || fail "no source package"
host_deb "$dir/source"
# autopkgtest 5.28 splits the paths it makes at spaces (the testbed's temporary directory,
# the package of the tests' dependencies): where this directory's path has any, autopkgtest
# reaches it through a link in the system's temporary directory, as the caller's TMPDIR may
# have spaces as well; everything stays here.
at=$dir
case $dir in
*[[:space:]]*)
    at=$(mktemp -u -p /tmp choochoo-autopkgtest.XXXXXX) && ln -s -T "$dir" "$at" || exit 1
    trap 'rm -f "$at"' EXIT
    echo "autopkgtest reaches $dir as $at"
    ;;
esac
root=$at/chroot
mkdir -p "$root" || exit 1
timed "chroot unpacked" tar --numeric-owner -xpzf "$WORK/minbase.tar.gz" -C "$root" ||
    fail "the minbase system does not unpack"
# autopkgtest hands its own TMPDIR to the commands it runs in the testbed, where it must exist
# as well.
tmp=$at/tmp
mkdir -p "$tmp" "$root$tmp" || exit 1

deb=$(basename "$host_deb")
cp "$host_deb" "$dir/$deb" || exit 1
echo "autopkgtest $deb:"
TMPDIR=$tmp timed autopkgtest autopkgtest --output-dir "$at/out" \
    --setup-commands='apt-get update' "$at/$deb" "$at/source/choochoo-$VERSION" \
    -- chroot "$root" >"$dir/autopkgtest.log" 2>&1
status=$?
# Each test's own output, then autopkgtest's summary; the whole log where autopkgtest itself,
# not a test, failed (exit status 4 says only that tests failed).
for output in "$dir"/out/*-stdout "$dir"/out/*-stderr; do
    [ -f "$output" ] || continue
    name=$(basename "$output")
    sed "s/^/  ${name%-std*} (${name##*-}): /" "$output"
done
case $status in
0) rm -rf "$root" ;;
4) ;;
*) cat "$dir/autopkgtest.log" ;;
esac
echo "autopkgtest's summary (exit status $status):"
sed 's/^/  /' "$dir/out/summary" 2>/dev/null
exit "$([ "$status" = 0 ] && echo 0 || echo 1)"
