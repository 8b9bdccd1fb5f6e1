#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Makes a release of the tree it lies in: packaging/release.sh VERSION [CHANGE...]
# Raises the version in project() of CMakeLists.txt, its one place, sets
# CHOOCHOO_RELEASE_EPOCH beside it to now, and adds the release's entry on top of
# packaging/changelog.in, dated now, with one item per CHANGE ("Release VERSION." without
# one). dch writes the entry, on the changelog as the build fills it in; the entry below it
# then keeps its own version and date in plain text, and the new one takes them from
# CMakeLists.txt again. VERSION must be greater than the last release's, and now later than
# its date. Nothing is committed: run the tests (HACKING.md, "A release"), then commit.
set -eu
program=release.sh
die() {
    echo "$program: $*" >&2
    exit 1
}
[ $# -ge 1 ] || {
    echo "usage: packaging/release.sh VERSION [CHANGE...]" >&2
    exit 2
}
version=$1
shift
# CMake's form of a version, two to four numbers: a version of one number is too easily
# taken for another number where a file names it.
echo "$version" | grep -Eqx '[0-9]+(\.[0-9]+){1,3}' ||
    die "$version: not a version of two to four numbers, as 1.2.0"
for tool in dch dpkg-parsechangelog dpkg; do
    command -v "$tool" >/dev/null || die "$tool is not installed (dch: devscripts; dpkg-parsechangelog: dpkg-dev)"
done

root=$(cd "$(dirname "$0")/.." && pwd)
lists=$root/CMakeLists.txt
changelog=$root/packaging/changelog.in
packaging=$root/packaging/Packaging.cmake

# The one line of FILE that sed's EXPRESSION prints: one FILE EXPRESSION WHAT.
newline='
'
one() {
    found=$(sed -n "$2" "$1") || exit 1
    case $found in
    "" | *"$newline"*) die "$1: not one line where $3" ;;
    esac
    printf '%s\n' "$found"
}
last_version=$(one "$lists" 's/^project(choochoo VERSION \([0-9.]*\)$/\1/p' \
    "project(choochoo VERSION ...) names the version")
last_epoch=$(one "$lists" 's/^set(CHOOCHOO_RELEASE_EPOCH \([0-9]*\)).*$/\1/p' \
    "set(CHOOCHOO_RELEASE_EPOCH ...) dates the release")
maintainer=$(one "$packaging" 's/^set(CHOOCHOO_MAINTAINER "\(.*\)")$/\1/p' \
    "set(CHOOCHOO_MAINTAINER ...) names the maintainer")
dpkg --compare-versions "$version" gt "$last_version" ||
    die "$version is not greater than the last release's version, $last_version"
name=${maintainer% <*} email=${maintainer##*<}
email=${email%>}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# A template of the changelog as the build fills it in: filled VERSION EPOCH TEMPLATE.
date_of() {
    LC_ALL=C TZ=UTC0 date -d "@$1" '+%a, %d %b %Y %H:%M:%S +0000'
}
quoted() {
    printf '%s\n' "$1" | sed 's/[|&\\]/\\&/g'
}
filled() {
    sed -e "s|@PROJECT_VERSION@|$(quoted "$1")|g" -e "s|@CHOOCHOO_RELEASE_DATE@|$(date_of "$2")|g" \
        -e "s|@CHOOCHOO_MAINTAINER@|$(quoted "$maintainer")|g" "$3"
}
filled "$last_version" "$last_epoch" "$changelog" >"$work/changelog"
if [ "$(dpkg-parsechangelog -l "$work/changelog" -SVersion)" != "$last_version" ] ||
    [ "$(dpkg-parsechangelog -l "$work/changelog" -STimestamp)" != "$last_epoch" ]; then
    die "$changelog: its latest entry does not take the version and date from CMakeLists.txt"
fi

# dch, as none of its user's settings would change it (--no-conf), in UTC, its distribution
# not looked up (that needs distro-info).
[ $# -gt 0 ] || set -- "Release $version."
first=$1
shift
(
    cd "$work"
    export TZ=UTC0 LC_ALL=C.UTF-8 DEBFULLNAME="$name" DEBEMAIL="$email"
    dch --no-conf --changelog changelog --newversion "$version" --distribution unstable \
        --urgency medium --force-distribution -- "$first"
    for change; do
        dch --no-conf --changelog changelog --append -- "$change"
    done
) </dev/null >"$work/dch.log" 2>&1 || {
    cat "$work/dch.log" >&2
    die "dch failed"
}
epoch=$(dpkg-parsechangelog -l "$work/changelog" -STimestamp)
[ "$(dpkg-parsechangelog -l "$work/changelog" -SVersion)" = "$version" ] ||
    die "dch wrote no entry for $version"
# Not before the last entry, which lintian would refuse (latest-changelog-entry-without-new-date).
[ "$epoch" -gt "$last_epoch" ] ||
    die "the last release, $last_version, is dated $(date_of "$last_epoch"), not before now"

# The new entry takes its version, maintainer and date from the build again.
awk 'NR == 1 { sub(/\(.*\)/, "(@PROJECT_VERSION@)") }
    !done && /^ -- / { $0 = " -- @CHOOCHOO_MAINTAINER@  @CHOOCHOO_RELEASE_DATE@"; done = 1 }
    { print }' "$work/changelog" >"$work/changelog.in"
filled "$version" "$epoch" "$work/changelog.in" >"$work/check"
cmp -s "$work/check" "$work/changelog" ||
    die "the new entry, made the template's again, is not what dch wrote: $(diff "$work/changelog" "$work/check")"

day=$(TZ=UTC0 date -d "@$epoch" '+%Y-%m-%d %H:%M:%S UTC')
sed -e "s/^project(choochoo VERSION [0-9.]*\$/project(choochoo VERSION $version/" \
    -e "s/^set(CHOOCHOO_RELEASE_EPOCH [0-9]*).*\$/set(CHOOCHOO_RELEASE_EPOCH $epoch)  # $day/" \
    "$lists" >"$work/CMakeLists.txt"
# Written over, not moved, so that each file keeps its mode; both, or neither if stopped.
trap '' INT TERM HUP
cat "$work/CMakeLists.txt" >"$lists"
cat "$work/changelog.in" >"$changelog"
echo "choochoo $version, dated $(date_of "$epoch"): CMakeLists.txt and packaging/changelog.in"
