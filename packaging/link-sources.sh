#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Usage: link-sources.sh DEPENDENCY-FILE [--libc]: for the Built-Using fields (package.sh's,
# debian/rules'), the source packages, "name (= version), ...", of the files in a static link
# (as ld --dependency-file lists them) that a package owns; with --libc, the C library's alone,
# whose LGPL binds a distribution to keep its sources. No pipelines: sh has no pipefail.
set -eu
[ -f "$1" ] || exit 0
# The first rule's prerequisites (phony rules name them again after it); no system path has a space.
inputs=$(awk '!NF { exit } { for (i = 1; i <= NF; i++) if ($i ~ /^\/.*\.[ao]$/) print $i }' "$1")
files=""
for input in $inputs; do
    file=$(readlink -f "$input")
    case ${2:-}:$file in --libc:*/libc.a | :*) files="$files $file" ;; esac
done
[ -n "$files" ] || exit 0
# Its status says only that some file has no owner (the program's own objects).
# shellcheck disable=SC2086 # one word a file
owners=$(dpkg-query -S $files 2>/dev/null) || :
# "package[:arch][, package...]: path", or a diversion's line.
packages=$(sed -n '/^diversion /d; s/[,:] .*//p' <<END
$owners
END
)
[ -n "$packages" ] || exit 0
# shellcheck disable=SC2086 # one word a package
sources=$(dpkg-query -W -f='${source:Package} (= ${source:Version}), ' $packages)
echo "${sources%, }"
