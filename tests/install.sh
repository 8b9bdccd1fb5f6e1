#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# cmake --install puts exactly the files given under a prefix and under DESTDIR, and the
# installed program, the first, prints the golden trace and exits 0.
# Usage: install.sh CONFIG FILE...
. "$(dirname "$0")/lib.sh"
config=$1
shift
"$CMAKE" --install "$TREE" --config "$config" --prefix "$TMPDIR/prefix" >/dev/null || exit 1
DESTDIR="$TMPDIR/destdir" "$CMAKE" --install "$TREE" --config "$config" --prefix /usr \
    >/dev/null || exit 1

expected=$(printf '%s\n' "$@" | LC_ALL=C sort)
status=0
for prefix in "$TMPDIR/prefix" "$TMPDIR/destdir/usr"; do
    installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
    if [ "$installed" != "$expected" ]; then
        printf 'under %s, expected:\n%s\ninstalled:\n%s\n' "$prefix" "$expected" "$installed"
        status=1
    fi
    "$RUN" "$prefix/$1" >"$TMPDIR/output"
    code=$?
    [ "$code" = 0 ] || { echo "$prefix/$1 exited with status $code" && status=1; }
    cmp "$TMPDIR/output" "$GOLDEN" || status=1
done
exit $status
