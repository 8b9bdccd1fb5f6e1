#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Makes a release of the tree it lies in: packaging/release.sh VERSION [CHANGE...]
# Raises the version in project() of CMakeLists.txt, its one place, and CHOOCHOO_RELEASE_EPOCH
# beside it to now, and has dch add an entry, an item per CHANGE ("Release VERSION." without
# one), on top of packaging/changelog.in, where the last entry keeps its version and date in
# plain text and the new one takes them from the build. It commits nothing (HACKING.md).
set -eu
die() {
    echo "release.sh: $*" >&2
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
    command -v "$tool" >/dev/null || die "$tool is not installed (dch: devscripts, else dpkg-dev)"
done

root=$(cd "$(dirname "$0")/.." && pwd)
lists=$root/CMakeLists.txt changelog=$root/packaging/changelog.in
# The one line of FILE that sed's EXPRESSION prints: one FILE EXPRESSION WHAT.
one() {
    found=$(sed -n "$2" "$1") || exit 1
    if [ -z "$found" ] || [ "$(printf '%s\n' "$found" | wc -l)" != 1 ]; then
        die "$1: not one line where $3"
    fi
    printf '%s\n' "$found"
}
last_version=$(one "$lists" 's/^project(choochoo VERSION \([0-9.]*\)$/\1/p' \
    "project(choochoo VERSION ...) names the version")
last_epoch=$(one "$lists" 's/^set(CHOOCHOO_RELEASE_EPOCH \([0-9]*\)).*$/\1/p' \
    "set(CHOOCHOO_RELEASE_EPOCH ...) dates the release")
maintainer=$(one "$root/packaging/Packaging.cmake" 's/^set(CHOOCHOO_MAINTAINER "\(.*\)")$/\1/p' \
    "set(CHOOCHOO_MAINTAINER ...) names the maintainer")
dpkg --compare-versions "$version" gt "$last_version" ||
    die "$version is not greater than the last release's version, $last_version"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The changelog as the build fills its template in: filled VERSION EPOCH TEMPLATE.
date_of() {
    LC_ALL=C TZ=UTC0 date -d "@$1" '+%a, %d %b %Y %H:%M:%S +0000'
}
replacement=$(printf '%s\n' "$maintainer" | sed 's/[|&\\]/\\&/g')
filled() {
    sed -e "s|@PROJECT_VERSION@|$1|g" -e "s|@CHOOCHOO_RELEASE_DATE@|$(date_of "$2")|g" \
        -e "s|@CHOOCHOO_MAINTAINER@|$replacement|g" "$3"
}
filled "$last_version" "$last_epoch" "$changelog" >"$work/changelog"

# dch, as none of its user's settings would change it (--no-conf), in UTC, its distribution
# not looked up (that needs distro-info).
(
    cd "$work"
    email=${maintainer##*<}
    export TZ=UTC0 LC_ALL=C.UTF-8 DEBFULLNAME="${maintainer% <*}" DEBEMAIL="${email%>}"
    dch --no-conf --changelog changelog --newversion "$version" --distribution unstable \
        --urgency medium --force-distribution -- "${1:-Release $version.}"
    [ $# = 0 ] || shift
    for change; do
        dch --no-conf --changelog changelog --append -- "$change"
    done
) </dev/null >"$work/dch.log" 2>&1 || {
    cat "$work/dch.log" >&2
    die "dch failed"
}
epoch=$(dpkg-parsechangelog -l "$work/changelog" -STimestamp)
# Not before the last entry, which lintian would refuse (latest-changelog-entry-without-new-date).
[ "$epoch" -gt "$last_epoch" ] ||
    die "the last release, $last_version, is dated $(date_of "$last_epoch"), not before now"

# The new entry as the template's, which filled in by the build must be what dch wrote.
awk 'NR == 1 { sub(/\(.*\)/, "(@PROJECT_VERSION@)") }
    !done && /^ -- / { $0 = " -- @CHOOCHOO_MAINTAINER@  @CHOOCHOO_RELEASE_DATE@"; done = 1 }
    { print }' "$work/changelog" >"$work/changelog.in"
filled "$version" "$epoch" "$work/changelog.in" >"$work/check"
cmp -s "$work/check" "$work/changelog" || die "the new entry, made the template's again, is" \
    "not what dch wrote for $version: $(diff "$work/changelog" "$work/check")"

day=$(TZ=UTC0 date -d "@$epoch" '+%Y-%m-%d %H:%M:%S UTC')
sed -e "s/^project(choochoo VERSION [0-9.]*\$/project(choochoo VERSION $version/" \
    -e "s/^set(CHOOCHOO_RELEASE_EPOCH [0-9]*).*\$/set(CHOOCHOO_RELEASE_EPOCH $epoch)  # $day/" \
    "$lists" >"$work/CMakeLists.txt"
# Written over, not moved, so that each file keeps its mode; both, or neither if stopped.
trap '' INT TERM HUP
cat "$work/CMakeLists.txt" >"$lists"
cat "$work/changelog.in" >"$changelog"
echo "choochoo $version, dated $(date_of "$epoch"): CMakeLists.txt and packaging/changelog.in"
