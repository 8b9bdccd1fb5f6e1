#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Runs a Windows program under wine, for CTest: wine-run.sh PROGRAM.exe [ARGUMENT...]
# The prefix is $WINEPREFIX, or else wine/ in the outermost build tree that holds PROGRAM (the
# trees that tests make inside a tree share its prefix, made once), or else ~/.wine. A prefix
# but ~/.wine gets its own tmp/ for the wineserver's directory, which wine makes in TMPDIR,
# leaves there and finds again by its name: a test leaves nothing outside the build tree, and
# two runs with different TMPDIRs never start two servers.
# The wineserver and wine's services outlive the first wine process of a prefix, holding the
# standard output and error they were started with; were those CTest's pipes, CTest would
# wait for them. So where either is a pipe, the program writes to files, then copied out.
set -u
export WINEDEBUG="${WINEDEBUG:--all}"  # without it, fixme and err lines on standard error
# No offer to download Mono or Gecko, no debugger's report on standard output after a crash,
# and no menus written in HOME (outside the tree, missing under reprotest's home variation).
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe,winemenubuilder.exe=d}"
if [ -z "${WINEPREFIX:-}" ]; then
    # The top of a build tree: CMake writes CMakeSystem.cmake there first, before any probe
    # runs a program, and in no subdirectory.
    tree=$(cd "$(dirname "$1")" 2>/dev/null && pwd)
    while [ -n "$tree" ]; do
        for system in "$tree"/CMakeFiles/*/CMakeSystem.cmake; do
            [ ! -f "$system" ] || WINEPREFIX=$tree/wine
        done
        case $tree in */*) tree=${tree%/*} ;; *) tree= ;; esac
    done
    WINEPREFIX=${WINEPREFIX:-${HOME-}/.wine}
fi
wine_tmpdir=${TMPDIR:-/tmp}
if [ "$WINEPREFIX" != "${HOME-}/.wine" ]; then
    wine_tmpdir=$WINEPREFIX/tmp
    mkdir -p "$wine_tmpdir" || exit 125
fi
export WINEPREFIX
unset DISPLAY  # no window, ever
wine=/usr/lib/wine/wine64  # not /usr/bin/wine, which warns on stderr that wine32 is missing

# Making a prefix takes seconds, longer than gtest_discover_tests waits by default: once, by
# whichever run comes first, while the others wait.
if [ ! -e "$WINEPREFIX/.wine-run-ready" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")" || exit 125
    # shellcheck disable=SC2016 # expanded by the shell that flock starts, under the lock
    if ! flock "$WINEPREFIX.lock" sh -c '
            [ -e "$WINEPREFIX/.wine-run-ready" ] && exit 0
            TMPDIR=$2 "$1" wineboot --init </dev/null >/dev/null 2>&1 &&
                touch "$WINEPREFIX/.wine-run-ready"
        ' sh "$wine" "$wine_tmpdir"; then
        echo "wine-run.sh: cannot make the wine prefix $WINEPREFIX" >&2
        exit 125
    fi
fi

if [ ! -p /dev/stdout ] && [ ! -p /dev/stderr ]; then
    TMPDIR=$wine_tmpdir exec "$wine" "$@" </dev/null
fi
dir=$(mktemp -d) || exit 125
trap 'rm -rf "$dir"' EXIT
TMPDIR=$wine_tmpdir "$wine" "$@" </dev/null >"$dir/out" 2>"$dir/err"
status=$?
cat "$dir/out"
cat "$dir/err" >&2
exit "$status"
