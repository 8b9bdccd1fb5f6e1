#!/bin/sh
# SPDX-License-Identifier: MIT
# cmake --install puts exactly the program, its man page and its documents under a prefix,
# and under DESTDIR, and the installed program prints the golden trace.
# Usage: install.sh CMAKE BUILD_DIR CONFIG GOLDEN MANPAGE
cmake=$1 build=$2 config=$3 golden=$4 manpage=$5
root=$(mktemp -d) && trap 'rm -rf "$root"' EXIT

"$cmake" --install "$build" --config "$config" --prefix "$root/prefix" >/dev/null || exit 1
DESTDIR="$root/destdir" "$cmake" --install "$build" --config "$config" --prefix /usr >/dev/null ||
    exit 1

expected="bin/choochoo
share/doc/choochoo/LICENSE
share/doc/choochoo/README.md
share/man/man1/$manpage"
status=0
for prefix in "$root/prefix" "$root/destdir/usr"; do
    installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
    if [ "$installed" != "$expected" ]; then
        printf 'under %s, expected:\n%s\ninstalled:\n%s\n' "$prefix" "$expected" "$installed"
        status=1
    fi
    "$prefix/bin/choochoo" | cmp - "$golden" || status=1
done
exit $status
