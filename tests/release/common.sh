# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Sourced by the release checks; a script outside tests/release/ sets RELEASE_SCRIPTS first.
# shellcheck shell=sh disable=SC2034
RELEASE_SCRIPTS=${RELEASE_SCRIPTS:-$(cd "$(dirname "$0")" && pwd)}
. "$RELEASE_SCRIPTS/../lib.sh"

# build.sh remakes WORK holding its lock alone; the other checks, which only read it, share it.
lock=-s
[ "${release_lock-}" != exclusive ] || lock=-x
mkdir -p "$(dirname "$WORK")" && exec 9>"$WORK.lock" || exit 1
flock -n $lock 9 || {
    echo "waiting for another run of the release checks in this tree"
    flock $lock 9
}

# Build a's SOURCE_DATE_EPOCH (c has none): the day before the release, so that a check can
# tell it from the release's, and past once that is made, as tar and lintian want.
epoch=$((RELEASE_EPOCH - 86400))
epoch_date=$(TZ=UTC0 date -d "@$epoch" +%Y-%m-%d)

distro_cxxflags="-g -O2 -fstack-protector-strong -Wformat -Werror=format-security"

dynamic_build() {
    [ ! -f "$WORK/d.dir" ] || echo d
}

packages_of() {
    cat "$WORK/$1.dir"
}

program_in() {
    if grep -q '^CMAKE_CONFIGURATION_TYPES:' "$1/CMakeCache.txt"; then
        echo "$1/Release/$PROGRAM"
    else
        echo "$1/$PROGRAM"
    fi
}

packages() {
    echo "$ARCHIVE.$([ "$FORMAT" = zip ] && echo zip || echo tar.gz)"
    [ -z "$DEB" ] || echo "$DEB"
    [ -z "${WEB_ARCHIVE:-}" ] || echo "$WEB_ARCHIVE.tar.gz"
    echo "choochoo-$VERSION.tar.gz"
}
