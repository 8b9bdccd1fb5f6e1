#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The release build as every rebuilder runs it, in the source tree it is started in: the
# default configuration with this tree's toolchain, then every package, in the build
# directory given (default: build), with any CMake options given after it. Whatever else a rebuilder varies (umask, time zone,
# locale, clock, SOURCE_DATE_EPOCH, CXXFLAGS) comes from the environment it is started in.
# Settings, in the environment: CMAKE GENERATOR TOOLCHAIN_FILE; COMPILER, where set, gives the
# compiler as the tree under test is given it (the compiler where no toolchain file names one,
# its arguments and launchers, as an initial cache). A relative TOOLCHAIN_FILE is the source tree's own, the
# one being built: a toolchain file that its checkout or its source tarball lacks fails the
# build. Under a generator of several configurations it builds Release, as a build of one does
# by default.
set -eu
build=${1:-build}
[ $# = 0 ] || shift
if [ -n "${TOOLCHAIN_FILE:-}" ]; then
    case $TOOLCHAIN_FILE in
    /*) ;;
    *) TOOLCHAIN_FILE=$PWD/$TOOLCHAIN_FILE ;;
    esac
    [ -f "$TOOLCHAIN_FILE" ] || {
        echo "rebuild.sh: $TOOLCHAIN_FILE: no such toolchain file in the sources built" >&2
        exit 1
    }
    set -- -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE" "$@"
fi
[ -z "${COMPILER:-}" ] || set -- -C "$COMPILER" "$@"
"$CMAKE" -S . -B "$build" -G "$GENERATOR" -DBUILD_TESTING=OFF "$@"
"$CMAKE" --build "$build" --config Release --target all package package_source
