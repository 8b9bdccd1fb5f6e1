#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# What configure makes of this tree's toolchain and compiler, in trees of the test's own.
#   generators  Under each generator and spelling of the compiler, a distribution's flags, a path
#       with spaces, a comma, letters beyond ASCII and words a refusal is read by (the flags hold
#       some too): the same "choochoo:" lines and program, byte for byte.
#   fresh  A tree reconfigured with other flags says and keeps what a fresh tree does, not what
#       it did; built, it prints the trace.
#   row SETTING...  The README's test command, VARIABLE=VALUE or cmake's: its fast tests pass.
# shellcheck disable=SC2030,SC2031 # each row's compiler is its own subshell's
. "$(dirname "$0")/lib.sh"
work=$TMPDIR

# configure SOURCE BUILD [ARGUMENT...]: with this tree's toolchain file (in SOURCE) and, unless
# CXX is set, compiler; its "choochoo:" lines in BUILD.said.
configure() {
    from=$1 into=$2
    shift 2
    [ -z "$TOOLCHAIN_FILE" ] ||
        set -- -DCMAKE_TOOLCHAIN_FILE="$(cd "$from" && realpath "$TOOLCHAIN_FILE")" "$@"
    [ -n "${CXX-}" ] || set -- -C "$COMPILER" "$@"
    "$CMAKE" -S "$from" -B "$into" -DBUILD_TESTING=OFF -DCHOOCHOO_WEB=OFF "$@" \
        >"$into.log" 2>&1 || { cat "$into.log" && fail "configuring $into failed"; }
    grep '^-- choochoo:' "$into.log" >"$into.said"
}
build() {
    into=$1
    shift
    "$CMAKE" --build "$into" "$@" >"$into.build.log" 2>&1 ||
        { cat "$into.build.log" && fail "building $into failed"; }
}
same() {
    diff "$1" "$2" || fail "$3"
}

case $1 in
generators)
    dir="$work/chöo, chöo/unknown-warning-ignored"
    sh "$(dirname "$0")/checkout.sh" "$SOURCE" "$dir/src" || exit 1
    # A distribution's flags, but -O2, with which Debug would optimise too.
    export CXXFLAGS="-g -fstack-protector-strong -Wformat -Werror=format-security \
-Wno-unknown-pragmas -Wno-ignored-attributes"
    case $PROGRAM in *.exe | *.wasm) ;; *) export LDFLAGS="-Wl,-z,relro -Wl,-z,now" ;; esac
    # Each row: a generator and a spelling of the compiler.
    argument="with an argument" launcher="through a launcher" crosstool=""
    if ! command -v ccache >/dev/null; then
        echo "ccache is not installed: the compiler as this tree gives it, under each generator"
        argument=given launcher=given
    elif grep -q 'LAUNCHER\|ARG1' "$COMPILER"; then
        echo "this tree gives its compiler with an argument or a launcher: so under each generator"
        argument=given launcher=given
    fi
    [ -z "$TOOLCHAIN_FILE" ] || argument=given
    if [ "$argument" != given ] && "$CXX_COMPILER" -v 2>&1 | grep -q '^gcc version'; then
        crosstool="Unix Makefiles|crosstool"
    fi
    rows="Unix Makefiles|given
Ninja|$argument
Ninja Multi-Config|$launcher
$crosstool"
    n=0 reference="" multi=""
    while IFS='|' read -r generator spelling; do
        [ -n "$generator" ] || continue
        case $generator in Ninja*) command -v ninja >/dev/null || {
            echo "$generator: not tried, ninja is not installed"
            continue
        } ;;
        esac
        n=$((n + 1)) tree=$dir/$n
        (
            case $spelling in
            "with an argument") export CXX="ccache $CXX_COMPILER" ;;
            "through a launcher") export CMAKE_CXX_COMPILER_LAUNCHER=ccache ;;
            crosstool)
                # A crosstool names every tool with its triplet: here, this machine's.
                mkdir "$work/crosstool" || exit 1
                for tool in g++ gcc cpp ar ranlib strip objdump objcopy nm ld readelf; do
                    ln -s "$(command -v "$tool")" "$work/crosstool/x86_64-unknown-linux-gnu-$tool"
                done
                export CXX="$work/crosstool/x86_64-unknown-linux-gnu-g++"
                ;;
            esac
            echo "$generator, the compiler $spelling${CXX:+: CXX=$CXX}${CMAKE_CXX_COMPILER_LAUNCHER:+: CMAKE_CXX_COMPILER_LAUNCHER=ccache}"
            set --
            [ "$generator" != "Ninja Multi-Config" ] ||
                set -- -DCMAKE_CONFIGURATION_TYPES="Debug;Release"
            configure "$dir/src" "$tree" -G "$generator" "$@"
        ) || exit 1
        sed 's/^/  /' "$tree.said"
        program=$tree/$PROGRAM
        if [ "$generator" = "Ninja Multi-Config" ]; then
            multi=$tree program=$tree/Release/$PROGRAM
            # Debug's own line, where the target has _FORTIFY_SOURCE, is the one the others lack.
            grep -q 'and Debug does not$\|left out.*_FORTIFY' "$tree.said" ||
                fail "Debug is not said to go without _FORTIFY_SOURCE"
            sed -i '/and Debug does not$/d' "$tree.said"
            build "$tree" --target package
        else
            build "$tree" --target choochoo
        fi
        [ -f "$program" ] || fail "$generator built no $program"
        echo "  the program: $(sha256sum "$program" | cut -d ' ' -f 1)"
        if [ -z "$reference" ]; then
            reference=$tree
        else
            same "$reference.said" "$tree.said" "configure said other things in $tree (>) than in $reference (<)"
            same "$reference/$PROGRAM" "$program" "$generator built another program than $reference/$PROGRAM"
        fi
    done <<ROWS
$rows
ROWS
    [ -n "$multi" ] || exit 0
    # Under Ninja Multi-Config, Debug goes without _FORTIFY_SOURCE; package ships Release's
    # program alone, stripped as package.sh does (binutils dates PE files by SOURCE_DATE_EPOCH).
    grep '"command":.*choochoo\.dir/Debug/src/choochoo\.cpp' "$multi/compile_commands.json" \
        >"$work/debug" || fail "no compile of Debug in $multi"
    ! grep -q _FORTIFY_SOURCE "$work/debug" || fail "Debug is compiled with _FORTIFY_SOURCE"
    [ ! -e "$multi/Debug/$PROGRAM" ] || fail "the package target built Debug"
    mkdir "$work/unpacked" && tar -xzf "$multi/$ARCHIVE.tar.gz" -C "$work/unpacked" 2>/dev/null ||
        unzip -q "$multi/$ARCHIVE.zip" -d "$work/unpacked" || fail "the package target made no $ARCHIVE"
    env "$(grep -o -m 1 'SOURCE_DATE_EPOCH=[0-9]*' "$multi/CMakeFiles/impl-Release.ninja")" \
        "$STRIP" --remove-section=.comment --remove-section=.note -o "$work/stripped" \
        "$reference/$PROGRAM" || exit 1
    same "$work/stripped" "$(find "$work/unpacked" -type f -name "$PROGRAM")" \
        "the package target did not ship Release's program"
    cksum "$multi/$ARCHIVE".* ${DEB:+"$multi/$DEB"} >"$work/made" || exit 1
    ! "$CMAKE" --build "$multi" --config Debug --target package >"$work/debug.log" 2>&1 ||
        fail "the package target packaged Debug, under the names of a release's packages"
    grep -qF -- "--config Release --target package" "$work/debug.log" ||
        { cat "$work/debug.log" && fail "the package target refused Debug without saying why"; }
    cksum "$multi/$ARCHIVE".* ${DEB:+"$multi/$DEB"} | cmp -s - "$work/made" ||
        fail "the package target of Debug replaced Release's packages"
    echo "Ninja Multi-Config: Debug without _FORTIFY_SOURCE, and not packaged; package built and"
    echo "  shipped Release's program alone"
    ;;
fresh)
    # A toolchain file of its own: this tree's, if any, then a file the last change fills.
    mkdir "$work/toolchain" && : >"$work/toolchain/site.cmake" || exit 1
    {
        [ -z "$TOOLCHAIN_FILE" ] || echo "include(\"$(cd "$SOURCE" && realpath "$TOOLCHAIN_FILE")\")"
        # shellcheck disable=SC2016 # CMake's own ${...}
        echo 'include(${CMAKE_CURRENT_LIST_DIR}/site.cmake)'
    } >"$work/toolchain/toolchain.cmake" || exit 1
    TOOLCHAIN_FILE=$work/toolchain/toolchain.cmake
    tree=$work/tree
    configure "$SOURCE" "$tree"
    sed 's/^/  /' "$tree.said"
    sanitizer=-fsanitize=address
    # again CHANGE NAME [ARGUMENT...]: reconfigures the tree after CHANGE, and NAME a fresh one;
    # both say and keep the same answers.
    again() {
        change=$1 fresh=$work/fresh-$2
        shift 2
        cp "$tree.said" "$tree.before"
        configure "$SOURCE" "$tree" "$@"
        configure "$SOURCE" "$fresh" "$@"
        same "$fresh.said" "$tree.said" "after $change, configure said (>) other than a fresh configure (<)"
        cmp -s "$tree.before" "$tree.said" && fail "after $change, configure said what it said before"
        for dir in "$fresh" "$tree"; do
            grep '^CHOOCHOO_[A-Z_]*:INTERNAL=' "$dir/CMakeCache.txt" >"$dir.kept"
        done
        same "$fresh.kept" "$tree.kept" "after $change, configure kept (>) other than a fresh configure (<)"
        echo "after $change, as a fresh configure:"
        sed 's/^/  /' "$tree.said"
    }
    again "-fsanitize=address given in CMAKE_CXX_FLAGS and CMAKE_EXE_LINKER_FLAGS" given \
        -DCMAKE_CXX_FLAGS="$sanitizer" -DCMAKE_EXE_LINKER_FLAGS="$sanitizer"
    again "CMAKE_CXX_FLAGS and CMAKE_EXE_LINKER_FLAGS emptied" emptied \
        -DCMAKE_CXX_FLAGS= -DCMAKE_EXE_LINKER_FLAGS=
    for flags in CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS; do
        echo "set($flags $sanitizer CACHE STRING \"\" FORCE)"
    done >"$work/toolchain/site.cmake"
    again "a file that the toolchain file includes set -fsanitize=address" site
    build "$tree" --target choochoo
    "$RUN" "$tree/$PROGRAM" >"$work/out" || fail "the reconfigured program exited with $?"
    same "$GOLDEN" "$work/out" "the reconfigured program printed other than the golden trace"
    ;;
row)
    shift
    n=$#
    for word; do
        case $word in
        -*) set -- "$@" "$word" ;;
        *) export "${word%%=*}=${word#*=}" ;;
        esac
    done
    shift "$n"
    echo "the README's test command, with${CXX:+ CXX=$CXX}${CXXFLAGS:+ CXXFLAGS=$CXXFLAGS}${LDFLAGS:+ LDFLAGS=$LDFLAGS} $*"
    # The row's compiler and C++ library must be there.
    printf '#include <string>\nint main() { return std::string("choo").size() != 4; }\n' \
        >"$work/probe.cpp" || exit 1
    # shellcheck disable=SC2086 # the compiler with its arguments, as CMake takes CXX
    ${CXX:-c++} ${CXXFLAGS-} ${LDFLAGS-} -o "$work/probe" "$work/probe.cpp" >"$work/probe.log" 2>&1 ||
        { cat "$work/probe.log" && skip "this compiler (${CXX:-c++}) cannot build a C++ program with these flags"; }
    tree=$work/tree
    "$CMAKE" -S "$SOURCE" -B "$tree" -DBUILD_TESTING=ON "$@" >"$tree.log" 2>&1 ||
        { cat "$tree.log" && fail "configuring $tree failed"; }
    grep '^-- choochoo:\|^-- GoogleTest:' "$tree.log"
    ! grep -q 'library is [^ ]* [0-9]\{3,\}' "$tree.log" ||
        fail "the C++ library's version is not named as people name it"
    build "$tree" --parallel 4
    "$CTEST" --test-dir "$tree" --output-on-failure -L fast || fail "its fast tests failed"
    ;;
*) fail "usage: configure.sh generators|fresh|row SETTING..." ;;
esac
