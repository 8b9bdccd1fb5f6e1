#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The source tarball holds exactly the files that git tracks, with git's modes, though the
# checkout it was made from holds a file that git ignores and a build directory.
. "$(dirname "$0")/common.sh"
need git
tree=$WORK/a/choochoo
[ -d "$tree/.git" ] || skip "the sources under test are not a git checkout"
if [ ! -f "$tree/notes.txt" ] || [ ! -f "$tree/mybuild/CMakeCache.txt" ]; then
    fail "the checkout lacks its ignored file or its build directory"
fi

# "mode path" of every file: the tarball's, and git's. No pipes, so that a damaged tarball
# fails the listing.
TZ=UTC0 tar -tzvf "$(packages_of a)/choochoo-$VERSION.tar.gz" >"$TMPDIR/listing" ||
    fail "the source tarball cannot be read"
awk '!/\/$/ { sub(/^[^\/]*\//, "", $NF); print ($1 ~ /x/ ? "755" : "644"), $NF }' \
    "$TMPDIR/listing" >"$TMPDIR/in-tarball-unsorted" || exit 1
LC_ALL=C sort "$TMPDIR/in-tarball-unsorted" >"$TMPDIR/in-tarball" || exit 1
git -C "$tree" ls-files -s >"$TMPDIR/index" || exit 1
awk '{ print substr($1, 4), $4 }' "$TMPDIR/index" >"$TMPDIR/tracked-unsorted" || exit 1
LC_ALL=C sort "$TMPDIR/tracked-unsorted" >"$TMPDIR/tracked" || exit 1
diff "$TMPDIR/tracked" "$TMPDIR/in-tarball" >"$TMPDIR/source.diff" ||
    fail "the source tarball (>) differs from the tracked files (<):
$(cat "$TMPDIR/source.diff")"
echo "the source tarball holds the $(wc -l <"$TMPDIR/tracked") tracked files, with git's modes"
