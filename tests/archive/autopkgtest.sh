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
root=$dir/chroot
mkdir -p "$root" || exit 1
timed "chroot unpacked" tar --numeric-owner -xpzf "$WORK/minbase.tar.gz" -C "$root" ||
    fail "the minbase system does not unpack"
# autopkgtest hands its own TMPDIR to the commands it runs in the testbed, where it must exist
# as well.
tmp=$dir/tmp
mkdir -p "$tmp" "$root$tmp" || exit 1

echo "autopkgtest $(basename "$host_deb"):"
TMPDIR=$tmp timed autopkgtest autopkgtest --output-dir "$dir/out" \
    --setup-commands='apt-get update' "$host_deb" "$dir/source/choochoo-$VERSION" \
    -- chroot "$root" >"$dir/autopkgtest.log" 2>&1
status=$?
if [ "$status" = 0 ]; then
    # Each test's own output, then autopkgtest's summary.
    for test in "$dir"/out/*-stdout; do
        sed "s/^/  $(basename "$test" -stdout): /" "$test"
    done
    rm -rf "$root"
else
    cat "$dir/autopkgtest.log"
fi
echo "autopkgtest's summary (exit status $status):"
sed 's/^/  /' "$dir/out/summary" 2>/dev/null
exit "$([ "$status" = 0 ] && echo 0 || echo 1)"
