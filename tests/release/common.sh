# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Sourced by every release check, never run: the builds that build.sh makes in WORK, and
# helpers. The settings are lib.sh's. A script elsewhere sets RELEASE_SCRIPTS first.
# shellcheck shell=sh disable=SC2034
RELEASE_SCRIPTS=${RELEASE_SCRIPTS:-$(cd "$(dirname "$0")" && pwd)}
. "$RELEASE_SCRIPTS/../lib.sh"

# Two runs of the tests in one build tree take turns: build.sh holds WORK's lock alone while
# it makes WORK anew; every other check shares it while it reads WORK, and writes only in
# its own TMPDIR. One that waits says so.
lock=-s
[ "${release_lock-}" != exclusive ] || lock=-x
mkdir -p "$(dirname "$WORK")" && exec 9>"$WORK.lock" || exit 1
flock -n $lock 9 || {
    echo "waiting for another run of the release checks in this tree"
    flock $lock 9
}

# The builds of build.sh: a with SOURCE_DATE_EPOCH set, c without it. a's is the day before
# the release: a date of its own, so that a check can tell which one dates a file, and one
# that has passed once the release is made, as tar and lintian want of every file's date.
builds="a c"
epoch=$((RELEASE_EPOCH - 86400))
epoch_date=$(TZ=UTC0 date -d "@$epoch" +%Y-%m-%d)

# The flags a distribution builds with, debug info among them: every release build's.
distro_cxxflags="-g -O2 -fstack-protector-strong -Wformat -Werror=format-security"

# The dynamic build d, where build.sh made one: "d", or nothing.
dynamic_build() {
    [ ! -f "$WORK/d.dir" ] || echo d
}

# The directory a build's packages are in.
packages_of() {
    cat "$WORK/$1.dir"
}

# The program as build directory $1 built it: in Release/ under a generator of several
# configurations, which builds each in a directory of its own.
program_in() {
    if grep -q '^CMAKE_CONFIGURATION_TYPES:' "$1/CMakeCache.txt"; then
        echo "$1/Release/$PROGRAM"
    else
        echo "$1/$PROGRAM"
    fi
}

# The epoch that dates build $1's packages.
epoch_of() {
    case $1 in
    a) echo "$epoch" ;;
    *) echo "$RELEASE_EPOCH" ;;
    esac
}

# The packages of one build, by file name.
packages() {
    echo "$ARCHIVE.$([ "$FORMAT" = zip ] && echo zip || echo tar.gz)"
    [ -z "$DEB" ] || echo "$DEB"
    [ -z "${WEB_ARCHIVE:-}" ] || echo "$WEB_ARCHIVE.tar.gz"
    echo "choochoo-$VERSION.tar.gz"
}
