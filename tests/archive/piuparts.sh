#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The distribution's package installed, removed and purged by piuparts in the minbase system,
# which must be left as it was: no file left behind, none changed, no process left running.
# Usage: piuparts.sh
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
dir=$WORK/piuparts
need_archive "$dir" piuparts dpkg-source
[ -f "$WORK/minbase.tar.gz" ] || fail "no minbase system in $WORK: its fixture made none"

timed "source package" source_package "$dir/source" || fail "no source package"
host_deb "$dir/source"
mkdir -p "$dir/tmp" || exit 1
# The system's own sources.list, which its apt.conf.d lets it read; and no upgrade test:
# there is no earlier version to upgrade from.
echo "piuparts $(basename "$host_deb"):"
TMPDIR=$dir/tmp timed piuparts piuparts --basetgz="$WORK/minbase.tar.gz" --keep-sources-list \
    --distribution="$suite" --no-upgrade-test --tmpdir="$dir/tmp" \
    --log-file="$dir/piuparts.log" "$host_deb" >"$dir/output" 2>&1
status=$?
# piuparts logs every command it runs: on a failure, what it said but its debugging and
# dpkg's progress.
if [ "$status" != 0 ]; then
    grep -v -e ' DEBUG: ' -e '^  (Reading database \.\.\. [0-9]*%$' "$dir/output" | tail -n 30
fi
echo "piuparts's summary (exit status $status):"
awk '/ (INFO|ERROR): (PASS|FAIL)/ { print "  " $0; named = 1; next }
    named && /^  / { print "  " $0; next } { named = 0 }' "$dir/output"
exit "$([ "$status" = 0 ] && echo 0 || echo 1)"
