#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The release build as every rebuilder runs it, in the source tree it is started in: the
# default configuration with this tree's toolchain, then every package (Release, under a
# generator of several configurations, as a build of one builds by default), in BUILD_DIR.
# Whatever else a rebuilder varies (umask, time zone, locale, clock, SOURCE_DATE_EPOCH,
# CXXFLAGS) comes from its environment, as do CMAKE, GENERATOR, TOOLCHAIN_FILE and COMPILER
# (lib.sh). A relative TOOLCHAIN_FILE is the source tree's own: one that its checkout or its
# source tarball lacks fails the build.
# Usage: rebuild.sh BUILD_DIR [CMAKE_OPTION...]
set -eu
build=$1
shift
case ${TOOLCHAIN_FILE:-} in
"") ;;
/*) set -- -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE" "$@" ;;
*) set -- -DCMAKE_TOOLCHAIN_FILE="$PWD/$TOOLCHAIN_FILE" "$@" ;;
esac
[ -z "${COMPILER:-}" ] || set -- -C "$COMPILER" "$@"
"$CMAKE" -S . -B "$build" -G "$GENERATOR" -DBUILD_TESTING=OFF "$@"
"$CMAKE" --build "$build" --config Release --target all package package_source
