#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# What configure makes of the toolchain, checked against what could fool its probes, and
# whichever way the build is driven.
#
#   configure.sh generators  The sources, copied under a path that holds "warning",
#                            "unknown", "ignored", "not supported" and spaces, configured and
#                            built there under every generator (Unix Makefiles, Ninja, Ninja
#                            Multi-Config; the Ninja ones where ninja is installed), each with
#                            the compiler spelled another way (as this tree gives it; with an
#                            argument, CXX="ccache <compiler>"; through a launcher, ccache), and
#                            a distribution's CXXFLAGS (with -Wno-unknown-pragmas) and LDFLAGS
#                            whose logged command lines say "error": the same "choochoo:" lines
#                            and answers as this tree's, and the same program, byte for byte. Under Ninja
#                            Multi-Config each configuration is told truly (Debug, which does
#                            not optimise, is never said to have _FORTIFY_SOURCE, nor compiled
#                            with it; on this machine's own targets), and the package
#                            target, told no configuration, builds and ships this tree's build
#                            type and no other (but Debug, which is not packaged). This tree's
#                            generator is not built again (its program is this tree's), nor
#                            Ninja (its build is Ninja Multi-Config's).
#   configure.sh key         A toolchain file that includes a file beside it and names an
#                            emulator script: configured again, the probes run again after a
#                            change to either, and not after none.
#   configure.sh stale       A tree configured without flags, then again with
#                            -fsanitize=address in CMAKE_CXX_FLAGS and CMAKE_EXE_LINKER_FLAGS:
#                            the link is probed again, chosen anew, and the program it builds
#                            runs.
#   configure.sh row SETTING...  A tree of this machine configured with the README's command
#                            and the settings (VARIABLE=VALUE in the environment, and cmake's
#                            arguments): its unit tests pass, and so does its own check under
#                            every generator.
#
# Settings, in the environment: SOURCE, TREE (this tree's build directory), CMAKE, GENERATOR,
# TOOLCHAIN_FILE, COMPILER (how this tree's compiler is given, as an initial cache),
# CONFIGURED (every other setting this tree was given, as an initial cache), CXX_COMPILER,
# BUILD_TYPE (the build type, or the configuration that this tree packages), CXX_FLAGS and
# LINKER_FLAGS (this tree's CMAKE_CXX_FLAGS and CMAKE_EXE_LINKER_FLAGS), CROSSCOMPILING (empty
# on this machine's own targets), GOLDEN, PROGRAM (the program's file name), RUN and CTEST.
# Everything is made in TMPDIR.
# shellcheck disable=SC2153,SC2030,SC2031 # the settings come from CTest, and each configure's
# flags are its own subshell's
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

# The configurations of a build tree, where its generator has several.
configurations() {
    cache "$1" CMAKE_CONFIGURATION_TYPES | tr ';' ' '
}

# said BUILD OUT: what configure said in BUILD of the configuration BUILD_TYPE, into OUT:
# without its name where the tree has several configurations, and without the other
# configurations' lines.
said() {
    : >"$2.others"
    for config in $(configurations "$1"); do
        [ "$config" = "$BUILD_TYPE" ] || echo "choochoo: $config: " >>"$2.others"
    done
    grep -v -F -f "$2.others" "$1/CMakeFiles/choochoo-said.txt" >"$2.lines"
    [ $? -le 1 ] || exit 1
    sed "s/^choochoo: $BUILD_TYPE: /choochoo: /" "$2.lines" >"$2" || exit 1
}

# answer BUILD NAME: the probes' answer NAME, of the configuration BUILD_TYPE.
answer() {
    if [ -n "$(configurations "$1")" ]; then
        case $2 in
        CHOOCHOO_LINK | CHOOCHOO_PACKED_RELOCATIONS) cache "$1" "$2" ;;
        *) cache "$1" "$2_$(echo "$BUILD_TYPE" | tr '[:lower:]' '[:upper:]')" ;;
        esac
    else
        cache "$1" "$2"
    fi
}

# same_as_this_tree BUILD: fails unless BUILD was configured as this tree was, and said and
# answered what this tree did.
same_as_this_tree() {
    sed -n 's/^set(\([^ ]*\) .*/\1/p' "$CONFIGURED" >"$1.settings" || exit 1
    while read -r setting; do
        [ "$setting" != "${otherwise:-}" ] || continue
        ours=$(cache "$TREE" "$setting") theirs=$(cache "$1" "$setting")
        [ "$ours" = "$theirs" ] || {
            echo "FAIL: $1 was not configured as this tree was: $setting is '$theirs' there, '$ours' here"
            return 1
        }
    done <"$1.settings"
    said "$TREE" "$1.ours"
    said "$1" "$1.theirs"
    if ! diff "$1.ours" "$1.theirs"; then
        echo "FAIL: configure said other things in $1 (>) than in this tree (<)"
        return 1
    fi
    for answer in $answers; do
        ours=$(answer "$TREE" "$answer") theirs=$(answer "$1" "$answer")
        [ "$ours" = "$theirs" ] ||
            { echo "FAIL: $answer is '$theirs' in $1, '$ours' in this tree" && return 1; }
    done
}

# alike PROGRAM OTHER: whether PROGRAM is OTHER, as far as they are compared: byte for byte,
# or (as compared says) by what it prints.
alike() {
    case $compared in
    "byte for byte") cmp -s "$1" "$2" ;;
    *) ${RUN:+"$RUN"} "$1" >"$1.out" && cmp -s "$1.out" "$GOLDEN" ;;
    esac
}

# The program that a build tree built of the configuration BUILD_TYPE.
program_of() {
    if [ -n "$(configurations "$1")" ]; then
        echo "$1/$BUILD_TYPE/$PROGRAM"
    else
        echo "$1/$PROGRAM"
    fi
}

# configure SOURCE BUILD GENERATOR [ARGUMENT...]: configures as this tree was configured, with
# its toolchain, compiler (unless the environment spells it otherwise, in CXX), build type and
# settings, under GENERATOR; a generator of several configurations gets Debug and this tree's
# build type.
configure() {
    from=$1 into=$2 generator=$3
    shift 3
    [ -z "${TOOLCHAIN_FILE:-}" ] || set -- -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE" "$@"
    [ -n "${CXX:-}" ] || set -- -C "$COMPILER" "$@"
    set -- -C "$CONFIGURED" "$@"
    case $generator in
    "Ninja Multi-Config")
        # Debug beside it, on this machine's own targets: whether Debug is told truly does
        # not hang on the target, and a cross build probes it under its emulator.
        types="Debug;$BUILD_TYPE"
        [ "$BUILD_TYPE" != Debug ] && [ -z "$CROSSCOMPILING" ] || types=$BUILD_TYPE
        set -- -DCMAKE_CONFIGURATION_TYPES="$types" "$@"
        # Release is what it builds unless told otherwise; another build type is told.
        [ "$BUILD_TYPE" = Release ] || set -- -DCMAKE_DEFAULT_BUILD_TYPE="$BUILD_TYPE" "$@"
        ;;
    *) set -- -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "$@" ;;
    esac
    "$CMAKE" -S "$from" -B "$into" -G "$generator" -DBUILD_TESTING=OFF "$@" \
        >"$into.log" 2>&1 || {
        cat "$into.log"
        fail "configuring $into ($generator) failed"
    }
    grep 'choochoo:' "$into.log" | sed "s/^/  /"
}

# build BUILD [ARGUMENT...]: builds BUILD, or fails showing why.
build() {
    into=$1
    shift
    "$CMAKE" --build "$into" "$@" >"$into.build.log" 2>&1 || {
        cat "$into.build.log"
        fail "building $into failed"
    }
}

# copy_sources DIRECTORY: the sources, copied into DIRECTORY (checkout.sh).
copy_sources() {
    sh "$(dirname "$0")/checkout.sh" "$SOURCE" "$1" || exit 1
}

work=$TMPDIR
case $1 in
generators)
    # Each: the generator, and how the compiler is spelled there: as this tree gives it, or,
    # where this tree gives a compiler alone, with an argument or through a launcher.
    with_argument="with an argument" launcher="through a launcher"
    if ! command -v ccache >/dev/null; then
        echo "ccache is not installed: the compiler as this tree gives it, under each generator"
        with_argument=given launcher=given
    elif grep -q 'LAUNCHER\|ARG1' "$COMPILER"; then
        echo "this tree gives its compiler with an argument or a launcher: as it does, under each generator"
        with_argument=given launcher=given
    elif [ -n "${TOOLCHAIN_FILE:-}" ]; then
        with_argument=given
    fi
    # A cross build, whose toolchain file names the compiler, tries the generators alone;
    # Ninja's verdict there is Ninja Multi-Config's to tell.
    rows="Unix Makefiles|given
Ninja|$with_argument
Ninja Multi-Config|$launcher"
    [ -z "$CROSSCOMPILING" ] || rows="Unix Makefiles|given
Ninja Multi-Config|$launcher"
    # -z now as a distribution spells it, where the linker is an ELF one.
    flags="$CXX_FLAGS -Wno-unknown-pragmas -Wformat -Werror=format-security" link_flags=$LINKER_FLAGS
    case $PROGRAM in *.exe | *.wasm) ;; *) link_flags="$link_flags -z now" ;; esac
    # The program this tree built is the one its generator builds: that one is not built again.
    reference=$(program_of "$TREE")
    [ -f "$reference" ] || reference=""
    # The web page is left out (it would need npm and the registry), as configured otherwise.
    wasi=""
    [ "${PROGRAM##*.}" != wasm ] || wasi=-DCHOOCHOO_WEB=OFF otherwise=CHOOCHOO_WEB
    # A sanitizer's program holds the absolute path of its source (GCC 12 writes it there, out
    # of -ffile-prefix-map's reach), and these trees lie elsewhere than this one: there the
    # programs are compared by what they print.
    compared="byte for byte"
    case "$flags $link_flags $(cat "$CONFIGURED")" in *-fsanitize=*)
        compared="by what they print: a sanitizer's program holds its source's absolute path"
        echo "the programs compared $compared"
        ;;
    esac
    dir="$work/unknown warning ignored, not supported"
    copy_sources "$dir/src"
    status=0 n=0 multi=""
    while IFS='|' read -r generator spelling; do
        n=$((n + 1)) build=$dir/$n
        case $generator in Ninja*)
            if ! command -v ninja >/dev/null; then
                echo "$generator: skipped, ninja is not installed"
                continue
            fi
            ;;
        esac
        (
            export CXXFLAGS="$flags" LDFLAGS="$link_flags"
            case $spelling in
            "with an argument") export CXX="ccache $CXX_COMPILER" ;;
            "through a launcher") export CMAKE_CXX_COMPILER_LAUNCHER=ccache ;;
            esac
            echo "$generator, the compiler $spelling${CXX:+: CXX=$CXX}${CMAKE_CXX_COMPILER_LAUNCHER:+: CMAKE_CXX_COMPILER_LAUNCHER=ccache}"
            configure "$dir/src" "$build" "$generator" $wasi
        ) || exit 1
        same_as_this_tree "$build" || status=1
        # The package target, told no configuration: it builds and ships the build type.
        # Ninja's build is Ninja Multi-Config's, object for object: that one is built.
        case $generator in
        "Ninja Multi-Config")
            # No Debug build is packaged (packages.sh checks that package says so).
            if [ "$BUILD_TYPE" = Debug ]; then
                build "$build" --target choochoo
            else
                build "$build" --target package
            fi
            multi=$build
            ;;
        Ninja) continue ;;
        "$GENERATOR") [ -n "$reference" ] || build "$build" --target choochoo ;;
        *) build "$build" --target choochoo ;;
        esac
        program=$(program_of "$build")
        [ -f "$program" ] || program=$reference
        [ -f "$program" ] || fail "$generator built no $program"
        [ -n "$reference" ] || reference=$program
        echo "  the program: $(sha256sum "$program" | cut -d ' ' -f 1)"
        alike "$program" "$reference" ||
            { echo "FAIL: $generator built another program than $reference ($compared)" && status=1; }
    done <<ROWS
$rows
ROWS
    if [ -n "$multi" ]; then
        # Debug does not optimise: no _FORTIFY_SOURCE, said or compiled, but where this tree's
        # own flags set it.
        case $flags in *_FORTIFY_SOURCE*) fortify_given=yes ;; *) fortify_given="" ;; esac
        if [ "$(configurations "$multi")" != "$BUILD_TYPE" ] && [ -z "$fortify_given" ]; then
            debug=$(grep '^choochoo: Debug: ' "$multi/CMakeFiles/choochoo-said.txt")
            printf '%s\n' "$debug" | grep -q 'left out.*-D_FORTIFY_SOURCE=3' ||
                { echo "FAIL: Debug is not said to be without _FORTIFY_SOURCE: $debug" && status=1; }
            grep '"command":.*choochoo\.dir/Debug/src/choochoo\.cpp' \
                "$multi/compile_commands.json" >"$multi.debug" || fail "no compile of Debug"
            ! grep -q _FORTIFY_SOURCE "$multi.debug" ||
                { echo "FAIL: Debug is compiled with _FORTIFY_SOURCE" && status=1; }
            echo "Debug: said and compiled without _FORTIFY_SOURCE"
        fi
        for config in $(configurations "$multi"); do
            [ "$config" = "$BUILD_TYPE" ] || [ ! -e "$multi/$config/$PROGRAM" ] ||
                { echo "FAIL: the package target built $config" && status=1; }
        done
        [ "$BUILD_TYPE" != Debug ] || { echo "Debug: not packaged, as no Debug build is"; exit $status; }
        # What it shipped is this build type's program, stripped as package.sh strips.
        mkdir "$multi.unpacked" || exit 1
        for archive in "$multi"/*.tar.gz "$multi"/*.zip; do
            [ -f "$archive" ] || continue
            case $archive in
            *.tar.gz) tar -xzf "$archive" -C "$multi.unpacked" ;;
            *.zip) unzip -q "$archive" -d "$multi.unpacked" ;;
            esac
        done
        # (With the date it packaged with: binutils dates a PE file by SOURCE_DATE_EPOCH.)
        shipped=$(find "$multi.unpacked" -type f -name "$PROGRAM")
        epoch=$(grep -o -m 1 -h 'SOURCE_DATE_EPOCH=[0-9]*' "$multi/CMakeFiles/impl-$BUILD_TYPE.ninja")
        env "$epoch" "$(cache "$TREE" CMAKE_STRIP)" --remove-section=.comment \
            --remove-section=.note -o "$multi.stripped" "$reference" || exit 1
        if [ -n "$shipped" ] && alike "$shipped" "$multi.stripped"; then
            echo "the package target shipped $BUILD_TYPE's program ($compared)"
        else
            echo "FAIL: the package target did not ship $BUILD_TYPE's program ($compared): '$shipped'"
            status=1
        fi
    fi
    exit $status
    ;;
key)
    # A toolchain file of its own: this tree's, if it has one, then a file of its own that it
    # includes, and an emulator script of its own (which starts the program as this tree does).
    dir=$work/toolchain build=$work/build
    mkdir -p "$dir" || exit 1
    # shellcheck disable=SC2016 # CMake's own ${...}
    {
        [ -z "${TOOLCHAIN_FILE:-}" ] || echo "include(\"$TOOLCHAIN_FILE\")"
        echo 'include(${CMAKE_CURRENT_LIST_DIR}/site.cmake)'
        echo 'set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run.sh)'
    } >"$dir/toolchain.cmake" || exit 1
    run=$(printf '%s' "$RUN" | sed "s/'/'\\\\''/g")
    echo "# What a site adds." >"$dir/site.cmake" &&
        printf "#!/bin/sh\\nexec '%s' \"\$@\"\\n" "$run" >"$dir/run.sh" && chmod +x "$dir/run.sh" ||
        exit 1
    # probes CHANGE EXPECTED: configures again after CHANGE, and fails unless the probe ran
    # (yes) or did not (no).
    probes() {
        (cd "$dir" && eval "$1") || fail "cannot change the toolchain: $1"
        TOOLCHAIN_FILE=$dir/toolchain.cmake configure "$SOURCE" "$build" "$GENERATOR" \
            --log-level=DEBUG >/dev/null
        if grep -q 'choochoo: probe with' "$build.log"; then ran=yes; else ran=no; fi
        [ "$ran" = "$2" ] || fail "after '$1', the probe ran: $ran, where it should: $2"
        echo "after '$1', the probe ran: $ran"
    }
    probes : yes
    probes : no
    probes "echo '# A change.' >>site.cmake" yes
    probes "echo '# A change.' >>run.sh" yes
    ;;
stale)
    build="$work/build"
    configure "$SOURCE" "$build" "$GENERATOR"
    first=$(cache "$build" CHOOCHOO_LINK)
    if [ "$first" = dynamic ]; then
        echo "this tree links no static program (CHOOCHOO_STATIC=$(cache "$build" CHOOCHOO_STATIC)," \
            "or its toolchain cannot), which AddressSanitizer would not take: nothing to go stale"
        exit 77
    fi
    flags="$(cache "$build" CMAKE_CXX_FLAGS) -fsanitize=address"
    link_flags="$(cache "$build" CMAKE_EXE_LINKER_FLAGS) -fsanitize=address"
    configure "$SOURCE" "$build" "$GENERATOR" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$link_flags"
    second=$(cache "$build" CHOOCHOO_LINK)
    echo "linked $first, then with AddressSanitizer $second"
    [ "$second" != "$first" ] || fail "the link is still $first, as probed without the sanitizer"
    build "$build" --config "$BUILD_TYPE"
    ${RUN:+"$RUN"} "$(program_of "$build")" >"$work/out" || fail "choochoo exited with $?"
    cmp "$work/out" "$GOLDEN" || fail "choochoo printed other than the golden trace"
    echo "and the program it built runs and prints the golden trace"
    ;;
row)
    # The row's settings: VARIABLE=VALUE into the environment, the rest cmake's arguments.
    shift
    n=$#
    for word; do
        case $word in
        -*) set -- "$@" "$word" ;;
        *) export "${word%%=*}=${word#*=}" ;;
        esac
    done
    shift "$n"
    echo "configured with the README's command and${CXX:+ CXX=$CXX}${CXXFLAGS:+ CXXFLAGS=$CXXFLAGS}${LDFLAGS:+ LDFLAGS=$LDFLAGS} $*"
    # Where the row's compiler or C++ library is missing, it cannot be tried.
    printf '#include <string>\nint main() { return std::string("choo").size() != 4; }\n' \
        >"$work/probe.cpp" || exit 1
    # shellcheck disable=SC2086 # the compiler with its arguments, as CMake takes CXX
    if ! ${CXX:-c++} ${CXXFLAGS:-} ${LDFLAGS:-} -o "$work/probe" "$work/probe.cpp" >"$work/probe.log" 2>&1; then
        cat "$work/probe.log"
        echo "this compiler (${CXX:-c++}) cannot build a C++ program with these flags here"
        exit 77
    fi
    tree=$work/tree
    "$CMAKE" -S "$SOURCE" -B "$tree" -DBUILD_TESTING=ON "$@" >"$tree.log" 2>&1 ||
        { cat "$tree.log" && fail "configuring $tree failed"; }
    grep '^-- choochoo:\|^-- GoogleTest:' "$tree.log"
    ! grep -q 'library is [^ ]* [0-9]\{3,\}' "$tree.log" ||
        fail "the C++ library's version is not named as people name it"
    build "$tree" --target unit_tests
    "$CTEST" --test-dir "$tree" --output-on-failure -L unit >"$tree.unit.log" 2>&1 ||
        { cat "$tree.unit.log" && fail "the unit tests failed"; }
    echo "its unit tests pass"
    "$CTEST" --test-dir "$tree" --output-on-failure -R '^Configure\.EveryGenerator' || exit 1
    ;;
*)
    fail "usage: configure.sh generators|key|stale|row SETTING..."
    ;;
esac
