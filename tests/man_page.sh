#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The man page renders without a single warning and carries the project's version.
# Usage: man_page.sh PAGE VERSION
page=$1 version=$2
command -v man >/dev/null || { echo "skipped: man is not installed"; exit 77; }

# In the C locale, which every system has: man refuses to run in a locale it cannot set, and
# the text compared below is then the same on every machine.
unset LANGUAGE
LC_ALL=C && export LC_ALL
errors=$TMPDIR/errors
text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$errors") || { cat "$errors"; exit 1; }
if [ -s "$errors" ]; then
    cat "$errors"
    exit 1
fi
printf '%s\n' "$text" | grep -q "choochoo $version" || {
    echo "the rendered page does not name choochoo $version"
    exit 1
}
