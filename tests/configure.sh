#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# What configure makes of the toolchain, checked against what could fool its probes.
#
#   configure.sh paths   The sources, copied under a path that holds "warning", "unknown",
#                        "ignored", "not supported" and spaces, configured there with
#                        CXXFLAGS holding -Wno-unknown-pragmas: every "choochoo:" line and
#                        every answer of the probes is this tree's own.
#   configure.sh stale   A tree configured without flags, then again with -fsanitize=address
#                        in CMAKE_CXX_FLAGS and CMAKE_EXE_LINKER_FLAGS: the link is probed
#                        again, chosen anew, and the program it builds runs.
#
# Settings, in the environment: WORK (this test's own directory), SOURCE, TREE (this tree's
# build directory), CMAKE, GENERATOR, TOOLCHAIN_FILE or else CXX_COMPILER, BUILD_TYPE,
# CXX_FLAGS and LINKER_FLAGS (this tree's CMAKE_CXX_FLAGS and CMAKE_EXE_LINKER_FLAGS),
# STATIC and PIC (its CHOOCHOO_STATIC and CMAKE_POSITION_INDEPENDENT_CODE), GOLDEN, and RUN.
set -u
fail() {
    echo "FAIL: $*"
    exit 1
}
cache() {
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}
# The probes' answers, which the "choochoo:" lines tell.
answers="CHOOCHOO_LINK CHOOCHOO_PACKED_RELOCATIONS CHOOCHOO_PROBE_COMPILE CHOOCHOO_PROBE_LINK
    CHOOCHOO_PROBE_LINK_OPTIONS CHOOCHOO_PROBE_PATH_FLAGS"

# configure SOURCE BUILD [ARGUMENT...]: configures with this tree's toolchain and build type.
configure() {
    from=$1 into=$2
    shift 2
    if [ -n "${TOOLCHAIN_FILE:-}" ]; then
        set -- -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE" "$@"
    else
        set -- -DCMAKE_CXX_COMPILER="$CXX_COMPILER" "$@"
    fi
    [ -z "${BUILD_TYPE:-}" ] || set -- -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "$@"
    "$CMAKE" -S "$from" -B "$into" -G "$GENERATOR" -DBUILD_TESTING=OFF "$@" \
        >"$into.log" 2>&1 || {
        cat "$into.log"
        fail "configuring $into failed"
    }
    grep 'choochoo:' "$into.log"
}

rm -rf "$WORK" && mkdir -p "$WORK" || exit 1
case $1 in
paths)
    dir="$WORK/unknown warning ignored, not supported"
    mkdir -p "$dir/src" || exit 1
    for file in CMakeLists.txt LICENSE README.md bench cmake docs packaging src web; do
        cp -R "$SOURCE/$file" "$dir/src/" || exit 1
    done
    (
        # shellcheck disable=SC2153 # CXX_FLAGS is one of the settings CTest passes
        export CXXFLAGS="$CXX_FLAGS -Wno-unknown-pragmas" LDFLAGS="$LINKER_FLAGS"
        configure "$dir/src" "$dir/build" -DCHOOCHOO_STATIC="$STATIC" \
            -DCMAKE_POSITION_INDEPENDENT_CODE="$PIC"
    ) || exit 1
    status=0
    said=CMakeFiles/choochoo-said.txt
    if ! diff "$TREE/$said" "$dir/build/$said"; then
        echo "FAIL: configure said other things there (>) than in this tree (<)"
        status=1
    fi
    for answer in $answers; do
        ours=$(cache "$TREE" "$answer") theirs=$(cache "$dir/build" "$answer")
        [ "$ours" = "$theirs" ] ||
            { echo "FAIL: $answer is '$theirs' there, '$ours' in this tree" && status=1; }
    done
    [ $status != 0 ] || echo "the same answers, and the same lines, as this tree's"
    exit $status
    ;;
stale)
    build="$WORK/build"
    configure "$SOURCE" "$build"
    first=$(cache "$build" CHOOCHOO_LINK)
    if [ "$first" = dynamic ]; then
        echo "this toolchain links no static program, which AddressSanitizer would not take:" \
            "nothing to go stale"
        exit 77
    fi
    flags="$(cache "$build" CMAKE_CXX_FLAGS) -fsanitize=address"
    link_flags="$(cache "$build" CMAKE_EXE_LINKER_FLAGS) -fsanitize=address"
    configure "$SOURCE" "$build" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$link_flags"
    second=$(cache "$build" CHOOCHOO_LINK)
    echo "linked $first, then with AddressSanitizer $second"
    [ "$second" != "$first" ] || fail "the link is still $first, as probed without the sanitizer"
    "$CMAKE" --build "$build" >"$build.build.log" 2>&1 || {
        cat "$build.build.log"
        fail "the build with AddressSanitizer failed"
    }
    ${RUN:+"$RUN"} "$build/choochoo" >"$WORK/out" || fail "choochoo exited with $?"
    cmp "$WORK/out" "$GOLDEN" || fail "choochoo printed other than the golden trace"
    echo "and the program it built runs and prints the golden trace"
    ;;
*)
    fail "usage: configure.sh paths|stale"
    ;;
esac
