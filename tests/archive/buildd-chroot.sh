#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# A build daemon's chroot, made while the distribution test builds on the host: mmdebstrap's
# buildd variant (the essential packages, apt and build-essential), from the archive as apt
# here reaches it, given the Build-Depends of the source package and nothing else (apt-get
# build-dep, without recommends), and an ordinary user to build as, builder, whose home does
# not exist.
# Usage: buildd-chroot.sh
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
dir=$WORK/buildd-chroot
need_archive "$dir" dpkg-source unshare
# The distribution test is building on the host meanwhile: the source package of this tree.
timed "source package" source_package "$dir/source" own || fail "no source package"
make_system buildd "$buildd_root" "$dir/mmdebstrap.log"

echo "builder:x:2000:2000:builder:/nonexistent:/bin/sh" >>"$buildd_root/etc/passwd" &&
    echo "builder:x:2000:" >>"$buildd_root/etc/group" || exit 1
dsc=$(basename "$dir"/source/*.dsc)
copy_source_package "$dir/source/$dsc" "$buildd_root/build-deps" || exit 1
timed "apt-get build-dep" in_chroot DEBIAN_FRONTEND=noninteractive sh -c \
    "apt-get update && apt-get build-dep -y --no-install-recommends /build-deps/$dsc" \
    >"$dir/build-dep.log" 2>&1 || {
    cat "$dir/build-dep.log"
    fail "the Build-Depends cannot be installed"
}
rm -rf "$buildd_root/build-deps"
echo "the Build-Depends brought $(grep -c '^Setting up ' "$dir/build-dep.log") packages"
