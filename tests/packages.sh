#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The package targets of a Release build in a git checkout: a .deb that cannot be made is said at
# configure, and package makes the rest; the packages come from one commit; a Debug build's
# package fails, saying what to configure.
. "$(dirname "$0")/lib.sh"
need git
work=$TMPDIR archive=$ARCHIVE.$([ "$FORMAT" = zip ] && echo zip || echo tar.gz)
# The build tree inside the checkout, where git sees it.
tree=$work/choochoo build=$work/choochoo/build
sh "$(dirname "$0")/checkout.sh" "$SOURCE" "$tree" git || exit 1

configure() {
    [ -z "$TOOLCHAIN_FILE" ] ||
        set -- -DCMAKE_TOOLCHAIN_FILE="$(cd "$tree" && realpath "$TOOLCHAIN_FILE")" "$@"
    "$CMAKE" -C "$COMPILER" -S "$tree" -B "$build" -G "$GENERATOR" -DBUILD_TESTING=OFF \
        -DCHOOCHOO_WEB=OFF -DCMAKE_BUILD_TYPE=Release "$@" >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log" && fail "configuring $build failed"; }
}
# package TARGET [CONFIGURATION]: its output in $log.
package() {
    log=$work/$1.log
    "$CMAKE" --build "$build" --config "${2:-Release}" --target "$1" >"$log" 2>&1
}

if [ -z "$DEB" ]; then
    echo "this target makes no .deb: only what it makes, from one source"
    configure
else
    # No .deb for a cross build's dynamic program (its Depends unknown), or without dpkg-shlibdeps.
    path=$PATH why="a dynamic program of a cross build"
    if [ -z "$CROSSCOMPILING" ]; then
        # PATH but for dpkg-shlibdeps: links to every other program, the first of each name on
        # PATH (ln makes no link over one).
        why="dpkg-shlibdeps is not installed" path=$work/bin
        mkdir "$path" || exit 1
        IFS=:
        for dir in $PATH; do
            [ ! -d "$dir" ] || ln -s "$dir"/* "$path/" 2>/dev/null
        done
        unset IFS
        rm -f "$path/dpkg-shlibdeps"
    fi
    # CMake looks in the system's directories besides PATH: here in PATH alone.
    (PATH=$path && configure -DCHOOCHOO_STATIC=OFF -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF) ||
        exit 1
    said=$(grep 'choochoo:.*no \.deb' "$work/configure.log")
    echo "configure said: $said"
    case $said in *"$why"*) ;; *) fail "configure did not say there is no .deb, as $why" ;; esac
    (PATH=$path && package package) ||
        { cat "$work/package.log" && fail "package failed, not making the rest"; }
    [ -f "$build/$archive" ] || fail "package made no $archive"
    [ ! -e "$build/$DEB" ] || fail "package made $DEB all the same"
    echo "package succeeded, and made $archive and no .deb"
    # The rest does not hang on the target: checked on this machine's.
    [ -z "$CROSSCOMPILING" ] || exit 0
    configure -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=ON
    ! grep 'choochoo:.*no \.deb' "$work/configure.log" || fail "configure still says no .deb"
fi

# Each case: a change to the checkout, and what packaging must then name (none: it succeeds).
status=0
while IFS='|' read -r case change named; do
    (cd "$tree" && eval "$change") || fail "$case: cannot make the change"
    for target in package package_source; do
        if ! package $target; then
            [ -n "$named" ] && grep -qF -- "$named" "$log" && continue
            cat "$log"
            echo "FAIL: $case: $target failed${named:+ without naming \"$named\"}" && status=1
        elif [ -n "$named" ]; then
            echo "FAIL: $case: $target succeeded, though the checkout is not its commit" && status=1
        fi
    done
    verdict=succeed
    [ -z "$named" ] || verdict="fail, naming \"$named\""
    [ $status != 0 ] || echo "$case: package and package_source $verdict"
done <<'CASES'
a tracked file changed|echo 'A local edit.' >>README.md| M README.md
a tracked file deleted|git checkout -q -- README.md && rm .clang-format| D .clang-format
a file added|git checkout -q -- .clang-format && echo notes >notes.txt|?? notes.txt
the added file ignored|echo notes.txt >>.git/info/exclude|
CASES
tar -tzf "$build/choochoo-$VERSION.tar.gz" >"$work/listing" || fail "no source tarball"
! grep -q notes.txt "$work/listing" || fail "the source tarball holds the ignored file"
[ -z "$DEB" ] || [ -f "$build/$DEB" ] || fail "package made no $DEB, with dpkg-shlibdeps installed"

# Under Ninja Multi-Config, Debug as the one built by default.
debug=-DCMAKE_BUILD_TYPE=Debug
[ "$GENERATOR" != "Ninja Multi-Config" ] || debug=-DCMAKE_DEFAULT_BUILD_TYPE=Debug
configure "$debug"
rm -f "$build/$archive" ${DEB:+"$build/$DEB"}
! package package Debug || fail "a Debug build was packaged, under the names of a release's"
grep -qF -- "configure with -DCMAKE_BUILD_TYPE=Release" "$log" ||
    { cat "$log" && fail "package of Debug failed without saying what to configure"; }
for package in "$archive" $DEB; do
    [ ! -e "$build/$package" ] || fail "a Debug build made $package"
done
echo "a Debug build: package fails, says what to configure, and makes none"
exit $status
