#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The release build, default configuration and every package, as a rebuilder runs it in the
# source tree it starts in, all else from the environment; a relative TOOLCHAIN_FILE must be in
# the source tree.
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
