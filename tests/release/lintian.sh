#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# lintian finds nothing in the .deb, not even an informational tag, and so every override in
# it is used (unused-override, an informational tag; mismatched-override, a warning): the
# static release's, and the dynamic build's, whose Depends dpkg-shlibdeps wrote and which
# needs no override (lintian's undeclared-elf-prerequisites finds a library it needs that
# Depends does not name).
. "$(dirname "$0")/common.sh"
[ -n "$DEB" ] || skip "this target has no Debian package"
need lintian
status=0
for build in a $(dynamic_build); do
    deb=$(packages_of "$build")/$DEB
    echo "build $build: lintian $deb"
    report=$(lintian --fail-on error,warning,info --display-info "$deb" 2>&1) || status=1
    printf '%s\n' "$report"
done
[ -n "$(dynamic_build)" ] || echo "no dynamic build to lint: this target is not this machine's"
exit $status
