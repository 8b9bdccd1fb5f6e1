# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Sourced by every release check, never run (so no #! line names its shell), and what it
# sets is for the scripts that source it: the settings CTest passes, the builds that
# build.sh makes, and small helpers.
# shellcheck shell=sh disable=SC2034
#
# Settings, in the environment:
#   WORK      where the builds go          SOURCE    the source tree under test
#   VERSION   the project's version        GOLDEN    the expected output of a run
#   CMAKE     cmake                        GENERATOR the tree's CMake generator
#   TOOLCHAIN_FILE  the tree's toolchain file, if it has one
#   COMPILER  the tree's compiler as given, its arguments and launchers (an initial cache)
#   CXX_COMMAND  runs the tree's compiler as CMake does, with those
#   RUN       runs a program of the target (under its emulator, if it has one)
#   PROGRAM   the program's file name      OBJDUMP   the target's objdump
#   ARCHIVE   the binary archive's name    FORMAT    tgz or zip
#   DEB       the Debian package's name, if the target has one
#   RELEASE_EPOCH  the release day, which dates the packages when SOURCE_DATE_EPOCH is unset
#   WEB_ARCHIVE    the web page's tarball's name, if the target has one (WASI)

RELEASE_SCRIPTS=$(cd "$(dirname "$0")" && pwd)

# Two runs of the release checks in one build tree at once take turns: the fixture (build.sh,
# which sets release_lock=exclusive) holds WORK's lock alone while it makes WORK anew, and
# every other check shares it while it reads WORK. flock is util-linux's; without it they do
# not wait.
if command -v flock >/dev/null && mkdir -p "$(dirname "$WORK")"; then
    exec 9>"$WORK.lock"
    if [ "${release_lock:-shared}" = exclusive ]; then
        flock -x 9
    else
        flock -s 9
    fi
fi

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

# The entry NAME of the cache of the build whose directory is $build.
# shellcheck disable=SC2154 # build is the checks' own
cache() {
    sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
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

skip() {
    echo "skipped: $*"
    exit 77
}

fail() {
    echo "$*"
    exit 1
}

need() {
    for tool; do
        command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
}

# The packages of one build, by file name.
packages() {
    echo "$ARCHIVE.$([ "$FORMAT" = zip ] && echo zip || echo tar.gz)"
    [ -z "$DEB" ] || echo "$DEB"
    [ -z "${WEB_ARCHIVE:-}" ] || echo "$WEB_ARCHIVE.tar.gz"
    echo "choochoo-$VERSION.tar.gz"
}
