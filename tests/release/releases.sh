#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Two releases in a row by packaging/release.sh (1.0.0 to 1.1.0, then 1.2.0), in a git checkout
# of the fixture's source tarball, both pass the checks that the version, changelog and dates
# reach, none skipped (reprotest's vary alike for any). GTEST_SOURCE: this tree's GoogleTest.
. "$(dirname "$0")/common.sh"
need git dch dpkg-parsechangelog lintian dpkg-buildpackage
tarball=$(packages_of a)/choochoo-$VERSION.tar.gz
{ tar -xzf "$tarball" -C "$TMPDIR" && mv "$TMPDIR/choochoo-$VERSION" "$TMPDIR/choochoo"; } ||
    fail "cannot unpack $tarball"
tree=$TMPDIR/choochoo
git() {
    command git -C "$tree" -c user.name=releaser -c user.email=releaser@example.invalid "$@"
}
{ git init -q && git add -A && git commit -qm "choochoo $VERSION"; } ||
    fail "cannot make a git checkout of the sources"

major=${VERSION%%.*} rest=${VERSION#*.}
minor=${rest%%.*}
[ "$rest" != "$VERSION" ] || minor=0
last=$VERSION
for step in 1 2; do
    next=$major.$((minor + step)).0
    echo "--- packaging/release.sh $next"
    (cd "$tree" && sh packaging/release.sh "$next") || fail "packaging/release.sh $next failed"
    said=$(sed -n 's/^project(choochoo VERSION \([0-9.]*\)$/\1/p' "$tree/CMakeLists.txt")
    [ "$said" = "$next" ] || fail "after packaging/release.sh $next, CMakeLists.txt says $said"
    git diff --stat

    build=$tree/build-$next log=$TMPDIR/$next.log
    "$CMAKE" -S "$tree" -B "$build" -G "$GENERATOR" -C "$COMPILER" -DBUILD_TESTING=ON \
        ${GTEST_SOURCE:+"-DCHOOCHOO_GTEST_SOURCE=$GTEST_SOURCE"} >"$log" 2>&1 ||
        { cat "$log" && fail "cannot configure release $next"; }
    "$CTEST" --test-dir "$build" -L 'package|distribution|sources' -E Rebuilders \
        --output-on-failure -j 4 >"$log" 2>&1 ||
        { cat "$log" && fail "the release checks of $next failed (above)"; }
    sed -n '/Test *#[0-9]*:/p; /tests passed/p' "$log"
    [ -z "$(skipped "$log")" ] || fail "the release checks of $next skipped a test, which none may"
    dpkg-parsechangelog -l "$build/changelog" --format rfc822 --all -SVersion \
        >"$TMPDIR/entries" || fail "cannot read the changelog of $next"
    entries=$(sed '/^$/d' "$TMPDIR/entries" | tr '\n' ' ')
    echo "the changelog of $next: $entries"
    case $entries in "$next $last"*) ;; *) fail "the changelog of $next lists $entries" ;; esac
    git commit -qam "choochoo $next" || fail "cannot commit release $next"
    last=$next
done
