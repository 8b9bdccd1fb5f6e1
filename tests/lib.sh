# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Sourced by the test scripts, never run (so no #!). tests/CMakeLists.txt gives them these:
#   SOURCE TREE  the sources under test, their build tree  CMAKE CTEST GENERATOR  the tree's
#   TOOLCHAIN_FILE  the tree's, by its path in the sources where it is one
#   COMPILER  an initial cache of the tree's compiler, its arguments and launchers
#   CXX_COMMAND  runs that compiler as CMake does  CXX_COMPILER  CMAKE_CXX_COMPILER
#   RUN  runs a target's program, under its emulator  CROSSCOMPILING  yes if cross
#   GOLDEN  the trace of a run  VERSION  the project's  RELEASE_EPOCH  the release day
#   PROGRAM  the program's file name  OBJDUMP STRIP  the target's  FORMAT  tgz|zip
#   ARCHIVE DEB WEB_ARCHIVE  the packages' names, the last two empty where none
#   WORK  the release checks' release  DISTRIBUTION  the distribution test's packages
#   OPT_IN  the option that asked for a test off by default  TMPDIR  the test's own
# shellcheck shell=sh disable=SC2034

fail() {
    echo "FAIL: $*"
    exit 1
}

# Exits 77, a skip to CTest, saying why; but a test asked for (OPT_IN) that cannot run fails.
skip() {
    if [ -n "${OPT_IN-}" ]; then
        echo "FAIL: asked for ($OPT_IN), but cannot run: $*"
        exit 1
    fi
    echo "skipped: $*"
    exit 77
}

# Skips unless every tool named is installed; SETUP, if set, says how to set one up.
need() {
    for tool; do
        command -v "$tool" >/dev/null || skip "$tool is not installed${SETUP:+ ($SETUP)}"
    done
}

# cache DIR NAME: the entry NAME of the build tree DIR's cache.
cache() {
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

# The tests that CTest's output in FILE says it skipped, a name a line.
skipped() {
    sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) .*\*\*\*\(Skipped\|Not Run\).*$/\1/p' "$1"
}
