#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Runs a test with a TMPDIR of its own, made for it and removed after it, whatever TMPDIR the
# caller has: in DIRECTORY, the build tree's, or in /tmp where DIRECTORY's path holds a space
# or a letter beyond ASCII, which reprotest's testbed protocol (it splits its replies at
# spaces) and lintian (it cannot read its own pool there) cannot take.
# Usage: with-tmpdir.sh DIRECTORY COMMAND [ARGUMENT...]
dir=$1
shift
if printf '%s' "$dir" | LC_ALL=C grep -q '[^A-Za-z0-9_./+-]'; then
    base=/tmp
else
    base=$dir
fi
mkdir -p "$base" && TMPDIR=$(mktemp -d "$base/test.XXXXXX") || exit 1
export TMPDIR
"$@"
status=$?
rm -rf "$TMPDIR"
exit $status
