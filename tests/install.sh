#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# cmake --install puts exactly the files given under a prefix, and under DESTDIR, and the
# installed program (the first of them) prints the golden trace and exits 0, under $RUN if it
# is set.
# Usage: install.sh CMAKE BUILD_DIR CONFIG GOLDEN PROGRAM [FILE...]
cmake=$1 build=$2 config=$3 golden=$4 program=$5
shift 4
# In the test's own TMPDIR (with-tmpdir.sh), so that two runs in one build tree do not meet.
root=$TMPDIR

"$cmake" --install "$build" --config "$config" --prefix "$root/prefix" >/dev/null || exit 1
DESTDIR="$root/destdir" "$cmake" --install "$build" --config "$config" --prefix /usr >/dev/null ||
    exit 1

expected=$(printf '%s\n' "$@" | LC_ALL=C sort)
status=0
for prefix in "$root/prefix" "$root/destdir/usr"; do
    installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
    if [ "$installed" != "$expected" ]; then
        printf 'under %s, expected:\n%s\ninstalled:\n%s\n' "$prefix" "$expected" "$installed"
        status=1
    fi
    # Its output and its exit status, each checked.
    ${RUN:+"$RUN"} "$prefix/$program" >"$root/output"
    code=$?
    if [ "$code" != 0 ]; then
        echo "$prefix/$program exited with status $code"
        status=1
    fi
    cmp "$root/output" "$golden" || status=1
done
exit $status
