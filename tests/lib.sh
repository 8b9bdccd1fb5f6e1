# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Sourced by the test scripts, never run (so no #! line names its shell). Every one is given
# these settings, and nothing else of the caller's environment but PATH and HOME
# (with-tmpdir.sh, as tests/CMakeLists.txt starts it):
#   SOURCE  the sources under test         TREE      their build tree
#   CMAKE CTEST                            GENERATOR the tree's CMake generator
#   TOOLCHAIN_FILE  the tree's toolchain file, by its path in the sources where it is one
#   COMPILER  the tree's compiler as given, its arguments and launchers (an initial cache)
#   CXX_COMMAND  runs the tree's compiler as CMake does      CXX_COMPILER  CMAKE_CXX_COMPILER
#   RUN       runs a program of the target (under its emulator, if it has one)
#   CROSSCOMPILING  yes on a cross build
#   GOLDEN    the trace of a run           VERSION   the project's version
#   RELEASE_EPOCH  the release day         PROGRAM   the program's file name
#   OBJDUMP STRIP  the target's            ARCHIVE FORMAT  the binary archive's name, tgz|zip
#   DEB       the Debian package's name, if the target has one
#   WEB_ARCHIVE  the web page's tarball's name, if the target has one (WASI)
#   WORK      where the release checks keep the release (release/build.sh)
#   DISTRIBUTION  where the distribution test keeps its packages
#   OPT_IN    the option that asked for the test, if it is one that is off by default
#   TMPDIR    the test's own, removed after it
# shellcheck shell=sh disable=SC2034

fail() {
    echo "FAIL: $*"
    exit 1
}

# Exits 77, which CTest reports as skipped, saying why. A test that was asked for (OPT_IN) has
# not passed where it cannot run: it fails, saying why.
skip() {
    if [ -n "${OPT_IN-}" ]; then
        echo "FAIL: asked for ($OPT_IN), but cannot run: $*"
        exit 1
    fi
    echo "skipped: $*"
    exit 77
}

# Skips unless every tool named is installed; SETUP, if set, says how to set it up.
need() {
    for tool; do
        command -v "$tool" >/dev/null || skip "$tool is not installed${SETUP:+ ($SETUP)}"
    done
}

# The entry NAME of the cache of the build tree DIR: cache DIR NAME.
cache() {
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

# The tests that CTest's output in FILE says it skipped, by name, a line each.
skipped() {
    sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) .*\*\*\*\(Skipped\|Not Run\).*$/\1/p' "$1"
}
