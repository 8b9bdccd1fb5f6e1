# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Prints the Built-Using of a program linked statically: the source package and version of
# each library the compiler links into a static C++ program (the C library, the C++ runtime,
# libgcc), found by the compiler of the build and dpkg's database; nothing for a dynamic one.
# Usage: sh debian/built-using.sh BUILD-DIRECTORY PROGRAM
# shellcheck shell=sh
set -eu
build=$1 program=$2

# A dynamic program names its libraries in NEEDED, and its package depends on them instead.
dynamic=$(readelf -d "$program" | grep -c '(NEEDED)' || true)
[ "$dynamic" -eq 0 ] || exit 0

compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
sources=""
for library in libc.a libstdc++.a libgcc.a libgcc_eh.a; do
    file=$(realpath "$("$compiler" -print-file-name="$library")")
    package=$(dpkg-query -S "$file" | sed 's/: .*//')
    source=$(dpkg-query -W -f='${source:Package} (= ${source:Version})' "$package")
    case "
$sources
" in
    *"
$source
"*) ;;
    *) sources="$sources${sources:+
}$source" ;;
    esac
done
printf '%s\n' "$sources" | sort | paste -sd, - | sed 's/,/, /g'
