#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The distribution's source package built as a build daemon builds it, in the chroot that
# buildd-chroot.sh made, holding only the Build-Depends: by an ordinary user whose home does
# not exist, with the network cut. Its tests must pass, and skip none that the distribution
# test's build ran, which is what a Build-Depends missing from debian/control looks like
# when the test of its tool skips; and the package it makes must be the host's, byte for
# byte.
# Usage: buildd.sh
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
dir=$WORK/buildd
need_archive "$dir" dpkg-source unshare runuser cmp
[ -f "$DISTRIBUTION/build.log" ] || fail "the distribution test left no build.log in $DISTRIBUTION"
[ -f "$buildd_root/etc/passwd" ] || fail "no buildd chroot in $buildd_root: its fixture made none"
root=$buildd_root

timed "source package" source_package "$dir/source" || fail "no source package"
host_deb "$dir/source"
dsc=$(basename "$dir"/source/*.dsc)
rm -rf "$root/build" && copy_source_package "$dir/source/$dsc" "$root/build" &&
    chown -R 2000:2000 "$root/build" || exit 1

# What the build can reach: the network devices of its namespace, which is only a loopback.
echo "the build's network devices: $(offline sh -c \
    "sed -n 's/^ *\([^:]*\):.*/\1/p' /proc/net/dev | paste -s -d ' ' -")"
timed "dpkg-buildpackage as builder, network cut" offline runuser -u builder -- \
    env HOME=/nonexistent USER=builder LOGNAME=builder sh -c \
    "cd /build && dpkg-source --no-check -x $dsc tree && cd tree && dpkg-buildpackage -us -uc -b" \
    >"$dir/build.log" 2>&1
built=$?
log=
for file in "$root"/build/tree/obj-*/Testing/Temporary/LastTest.log; do
    [ -f "$file" ] && log=$file
done
if [ "$built" != 0 ]; then
    tail -n 80 "$dir/build.log"
    [ -z "$log" ] || grep '^skipped: ' "$log" | sed 's/^/  /'
    fail "the build in the buildd chroot failed"
fi

status=0
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+$' "$dir/build.log") ||
    fail "the build in the buildd chroot ran no tests"
echo "the buildd chroot's tests: $summary"
[ -n "$log" ] || fail "the build in the buildd chroot left no CTest log"
# A tool of a test missing from the chroot makes the test skip, and CTest still says 100%:
# compare with the distribution test's build, on this machine with everything installed.
skipped_in "$DISTRIBUTION/build.log" "$dir/host-skipped" &&
    skipped_in "$dir/build.log" "$dir/chroot-skipped" || exit 1
extra=$(comm -13 "$dir/host-skipped" "$dir/chroot-skipped")
if [ -n "$extra" ]; then
    echo "skipped in the buildd chroot, where the host's build ran them (is a Build-Depends missing?):"
    printf '%s\n' "$extra" | sed 's/^/  /'
    echo "the reasons the chroot's tests gave for skipping:"
    grep '^skipped: ' "$log" | sort -u | sed 's/^/  /'
    status=1
fi
both=$(comm -12 "$dir/host-skipped" "$dir/chroot-skipped")
if [ -n "$both" ]; then
    echo "skipped in both builds:"
    printf '%s\n' "$both" | sed 's/^/  /'
fi
# What the reproducibility check of the chroot's build could not vary there, in its words;
# a build that runs no release check (the distribution's) runs no reprotest to say it.
if grep -q '^reprotest --vary' "$log"; then
    awk '/^not varied/ { named = 1; print "the buildd chroot\x27s reprotest: " $0; next }
        named && /^  / { print; next } { named = 0 }' "$log"
else
    echo "the buildd chroot's build ran no reprotest: it runs no release check, so no variation was tried there"
fi

deb=$root/build/$(basename "$host_deb")
[ -f "$deb" ] || fail "the buildd chroot's build made no $(basename "$host_deb")"
if cmp "$host_deb" "$deb"; then
    echo "$(basename "$host_deb"): the buildd chroot's and the host's are byte-identical"
else
    status=1
    if command -v diffoscope >/dev/null; then
        diffoscope "$host_deb" "$deb" | head -n 200
    fi
fi
[ "$status" != 0 ] || rm -rf "$root"
exit "$status"
