#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The manual page renders without a warning and names the version: the build's page (a file),
# or the installed one (by its name, for a distribution's autopkgtest, which gives VERSION).
# Usage: man_page.sh PAGE [VERSION]
page=$1 version=${2:-$VERSION}
command -v man >/dev/null || { echo "skipped: man is not installed" && exit 77; }
case $page in */*) set -- -l "$page" ;; *) set -- "$page" ;; esac
# man refuses to run in a locale it cannot set; C's text is the same anywhere.
unset LANGUAGE
LC_ALL=C && export LC_ALL
errors=$TMPDIR/errors
text=$(MANWIDTH=80 man --warnings "$@" 2>"$errors") || { cat "$errors" && exit 1; }
if [ -s "$errors" ]; then
    echo "man --warnings $* warned:"
    cat "$errors"
    exit 1
fi
printf '%s\n' "$text" | grep -q "choochoo $version" ||
    { echo "the rendered page does not name choochoo $version" && exit 1; }
echo "man $*: rendered without warnings, names choochoo $version"
