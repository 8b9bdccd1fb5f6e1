#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The source packages of what a static link took in, as "name (= version)", comma-separated
# and sorted: the files the linker listed in its dependency file (ld --dependency-file), by
# the packages that dpkg says own them. Files no package owns (the program's own objects) are
# left out. With --libc, the C library's alone: it is under the LGPL, whose sources a
# distribution must then keep. A link that wrote no such file (a dynamic one) names nothing.
# Usage: link-sources.sh DEPENDENCY-FILE [--libc]
# The upstream .deb's Built-Using fields (package.sh) and the distribution's (debian/rules)
# both come from here.
# No pipelines: sh has no pipefail.
set -eu
dependencies=$1 only=${2:-}
[ -f "$dependencies" ] || exit 0

# The first rule's prerequisites; the phony rules after it name them again. System paths
# hold no spaces, so one a word.
inputs=$(awk 'NF == 0 { exit } { for (i = 1; i <= NF; i++) if ($i ~ /^\/.*\.[ao]$/) print $i }' \
    "$dependencies")
files=""
for input in $inputs; do
    file=$(readlink -f "$input")
    case $only:$file in --libc:*/libc.a | :*) files="$files $file" ;; esac
done
[ -n "$files" ] || exit 0
# dpkg-query's status says only that some file has no owner.
# shellcheck disable=SC2086 # one word a file
owners=$(dpkg-query -S $files 2>/dev/null) || :
sources=""
# "package[:arch][, package...]: path"
while IFS= read -r line; do
    case $line in diversion* | "") continue ;; esac
    package=${line%%: *}
    package=${package%%, *}
    sources="$sources$(dpkg-query -W -f='${source:Package} (= ${source:Version})' "$package")
"
done <<END
$owners
END
sorted=$(sort -u <<END
$sources
END
)
awk 'NF { printf "%s%s", (n++ ? ", " : ""), $0 } END { if (n) print "" }' <<END
$sorted
END
