#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# A distribution builds these sources as it gets them, the source tarball of the release
# fixture, with the packaging kept beside this script in debian/: dpkg-buildpackage, with
# debhelper's CMake build, Debian's hardening flags all on and dpkg's own parallelism. The
# build's own tests run in it and pass, and the package it makes is lintian-clean.
# Usage: distribution.sh WORK
here=$(cd "$(dirname "$0")" && pwd)
. "$here/release/common.sh"
work=$1
need dpkg-buildpackage dh lintian

rm -rf "$work" && mkdir -p "$work" || exit 1
tar -xzf "$(packages_of a)/choochoo-$VERSION.tar.gz" -C "$work" || exit 1
tree=$work/choochoo-$VERSION
cp -R "$here/debian" "$tree/debian" &&
    rm "$tree/debian/changelog.in" &&
    sed "s/@VERSION@/$VERSION/" "$here/debian/changelog.in" >"$tree/debian/changelog" &&
    cp "$tree/packaging/copyright" "$tree/debian/copyright" || exit 1

# As a distribution's builder starts it: SOURCE_DATE_EPOCH comes from debian/changelog.
unset SOURCE_DATE_EPOCH
log=$work/build.log
(cd "$tree" && dpkg-buildpackage -us -uc -b) >"$log" 2>&1 || {
    cat "$log"
    fail "dpkg-buildpackage failed"
}
# dh_auto_test runs CTest, whose summary closes its output.
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+$' "$log") ||
    fail "the build ran no tests: $(tail -n 20 "$log")"
echo "the build's tests: $summary"
case $summary in
"100% tests passed, 0 tests failed out of "*) ;;
*) fail "not every test passed" ;;
esac
grep -E 'Test +#[0-9]+: .*(Not Run|Skipped)' "$log" | sed 's/^/  /'

status=0
for deb in "$work"/*.deb; do
    echo "lintian $(basename "$deb"):"
    lintian --fail-on error,warning,info --info "$deb" || status=1
done
exit $status
