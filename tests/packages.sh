#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The package targets of a build of these sources, with this tree's toolchain and compiler,
# in a git checkout of them:
#   - A .deb that cannot be made is known when configuring, with its reason, and package then
#     makes the rest and succeeds: a dynamic program (-DCHOOCHOO_STATIC=OFF) of a cross
#     build, whose Depends dpkg-shlibdeps cannot find; or, natively, with no dpkg-shlibdeps
#     on PATH. Natively with it, the .deb is made.
#   - The packages of one build come from one source: with a tracked file changed, one
#     deleted, or a file added that git does not ignore, package and package_source fail and
#     name it; with the added file ignored, both make their packages, and the source tarball
#     holds it not.
#   - A package holds a release build, under names that say no build type: a Debug build's
#     package fails, saying what to configure, and makes none; in a tree of Debug and the
#     release's build type under Ninja Multi-Config (where ninja is installed), Debug's fails,
#     naming the configuration to package, and leaves the release's packages as they were.
. "$(dirname "$0")/lib.sh"
work=$TMPDIR
# Its trees are its own: Release, with this tree's toolchain and compiler alone.
BUILD_TYPE=Release

# configure SOURCE BUILD [ARGUMENT...]: with this tree's toolchain, compiler and build type;
# its output in TMPDIR/configure.log.
configure() {
    from=$1 into=$2
    shift 2
    [ -z "$TOOLCHAIN_FILE" ] ||
        set -- -DCMAKE_TOOLCHAIN_FILE="$(cd "$from" && realpath "$TOOLCHAIN_FILE")" "$@"
    "$CMAKE" -C "$COMPILER" -S "$from" -B "$into" -G "$GENERATOR" -DBUILD_TESTING=OFF \
        -DCHOOCHOO_WEB=OFF -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "$@" >"$work/configure.log" 2>&1 || {
        cat "$work/configure.log"
        fail "configuring $into failed"
    }
}

# package BUILD TARGET [CONFIGURATION]: builds the package target of the build type (or of
# CONFIGURATION), its output in TMPDIR/TARGET.log (log); the status is the build's.
package() {
    log=$work/$2.log
    "$CMAKE" --build "$1" --config "${3:-$BUILD_TYPE}" --target "$2" >"$log" 2>&1
}

# shellcheck disable=SC2153 # ARCHIVE is one of the settings
archive=$ARCHIVE.$([ "$FORMAT" = zip ] && echo zip || echo tar.gz)

need git
# The sources in a checkout of their own, with its build tree inside it, where git sees it:
# it is not a source.
tree=$work/choochoo build=$work/choochoo/build
sh "$(dirname "$0")/checkout.sh" "$SOURCE" "$tree" git || exit 1

# A .deb that cannot be made, said when configuring; package makes the rest.
native_deb=""
if [ -z "$DEB" ]; then
    echo "this target makes no .deb: only what it makes, from one source"
    configure "$tree" "$build"
else
    path=$PATH
    if [ -n "$CROSSCOMPILING" ]; then
        why="a dynamic program of a cross build"
    else
        # PATH as it is, but for dpkg-shlibdeps: a directory of links to every other program,
        # the first of each name as PATH finds it (ln makes no link over one that is there).
        why="dpkg-shlibdeps is not installed" path=$work/bin native_deb=yes
        mkdir "$path" || exit 1
        IFS=:
        for dir in $PATH; do
            [ ! -d "$dir" ] || ln -s "$dir"/* "$path/" 2>/dev/null
        done
        unset IFS
        rm -f "$path/dpkg-shlibdeps"
    fi
    # CMake looks in the system's directories as well as PATH: here in PATH alone.
    (PATH=$path && configure "$tree" "$build" -DCHOOCHOO_STATIC=OFF \
        -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF) || exit 1
    said=$(grep 'choochoo:.*no \.deb' "$work/configure.log")
    echo "configure said: $said"
    case $said in
    *"$why"*) ;;
    *) fail "configure did not say that there will be no .deb, as $why" ;;
    esac
    (PATH=$path && package "$build" package) || {
        cat "$work/package.log"
        fail "package failed, where it should make what it can"
    }
    [ -f "$build/$archive" ] || fail "package made no $archive"
    [ ! -e "$build/$DEB" ] || fail "package made $DEB all the same"
    echo "package succeeded, and made $archive and no .deb"
    if [ -n "$native_deb" ]; then
        configure "$tree" "$build" -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=ON
        ! grep 'choochoo:.*no \.deb' "$work/configure.log" || fail "configure still says no .deb"
    fi
fi

# The packages come from one source: the checkout's last commit. That does not hang on the
# target: on this machine's own targets.
if [ -n "$CROSSCOMPILING" ]; then
    echo "one source for every package: tried on this machine's own targets"
    exit 0
fi
status=0
# Each case: what is done to the checkout, and what packaging must then name ("" for none:
# it succeeds).
while IFS='|' read -r case change named; do
    (cd "$tree" && eval "$change") || fail "$case: cannot make the change"
    for target in package package_source; do
        package "$build" "$target"
        result=$?
        if [ -z "$named" ]; then
            if [ $result != 0 ]; then
                cat "$log"
                echo "FAIL: $case: $target failed"
                status=1
            fi
            continue
        fi
        if [ $result = 0 ]; then
            echo "FAIL: $case: $target succeeded, though the checkout is not its commit"
            status=1
        elif ! grep -qF -- "$named" "$log"; then
            cat "$log"
            echo "FAIL: $case: $target failed without naming '$named'"
            status=1
        fi
    done
    if [ $status = 0 ] && [ -n "$named" ]; then
        echo "$case: package and package_source fail and name \"$named\""
    elif [ $status = 0 ]; then
        echo "$case: package and package_source make their packages"
    fi
done <<'CASES'
a tracked file changed|echo 'A local edit.' >>README.md| M README.md
a tracked file deleted|git checkout -q -- README.md && rm .clang-format| D .clang-format
a file added|git checkout -q -- .clang-format && echo notes >notes.txt|?? notes.txt
the added file ignored|echo notes.txt >>.git/info/exclude|
CASES
tar -tzf "$build/choochoo-$VERSION.tar.gz" >"$work/listing" || fail "no source tarball"
! grep -q notes.txt "$work/listing" || fail "the source tarball holds the ignored file"
if [ -n "$native_deb" ]; then
    [ -f "$build/$DEB" ] || fail "package made no $DEB, with dpkg-shlibdeps installed"
    echo "and with dpkg-shlibdeps installed, $DEB"
fi

# refused BUILD CONFIGURATION SAID: package of CONFIGURATION fails in BUILD and says SAID.
refused() {
    if package "$1" package "$2"; then
        echo "FAIL: $2 was packaged in $1, under the names of a release's packages"
        status=1
    elif ! grep -qF -- "$3" "$log"; then
        cat "$log"
        echo "FAIL: package of $2 failed without saying '$3'"
        status=1
    else
        echo "package of $2 fails and says '$3'"
    fi
}
# A Debug build: the build type, or under Ninja Multi-Config the configuration built by default.
debug=-DCMAKE_BUILD_TYPE=Debug
[ "$GENERATOR" != "Ninja Multi-Config" ] || debug=-DCMAKE_DEFAULT_BUILD_TYPE=Debug
configure "$tree" "$build" "$debug"
rm -f "$build/$archive" ${DEB:+"$build/$DEB"}
refused "$build" Debug "configure with -DCMAKE_BUILD_TYPE=Release"
if [ -e "$build/$archive" ] || { [ -n "$DEB" ] && [ -e "$build/$DEB" ]; }; then
    fail "a Debug build made packages"
fi
if ! command -v ninja >/dev/null; then
    echo "a Debug configuration beside the release's: skipped, ninja is not installed"
    exit $status
fi
multi=$work/multi
(GENERATOR="Ninja Multi-Config" && configure "$tree" "$multi" \
    -DCMAKE_CONFIGURATION_TYPES="Debug;$BUILD_TYPE" -DCMAKE_DEFAULT_BUILD_TYPE="$BUILD_TYPE") ||
    exit 1
package "$multi" package || { cat "$log" && fail "package of $BUILD_TYPE failed"; }
cksum "$multi/$archive" ${DEB:+"$multi/$DEB"} >"$work/made" || fail "no packages of $BUILD_TYPE"
refused "$multi" Debug "--config $BUILD_TYPE --target package"
cksum "$multi/$archive" ${DEB:+"$multi/$DEB"} >"$work/after"
cmp -s "$work/made" "$work/after" || fail "package of Debug replaced $BUILD_TYPE's packages"
echo "and $BUILD_TYPE's packages are as they were"
exit $status
