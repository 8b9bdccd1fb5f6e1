#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The distribution test's source package as Debian's build daemons take it: sbuild builds it
# as an ordinary user, in unshare mode, in a chroot of the archive's buildd variant given only
# the Build-Depends, with the network cut; then lintian checks what it made, piuparts installs,
# removes and purges the package in a minbase system, which must be left as it was, and
# autopkgtest runs debian/tests/ against it installed in another. Each of the three must pass,
# as sbuild's summary says. The build's tests skip none that the distribution test's build
# ran (a Build-Depends missing from debian/control makes the test of its tool skip), and its
# packages are the distribution test's, byte for byte.
# It needs root, to start sbuild as the user that tests/archive/setup-sbuild.sh sets up, and
# what that sets up; without them it skips, and says what is missing.
# Settings, in the environment: WORK, where its build stays; DISTRIBUTION, the distribution
# test's directory.
skip() {
    echo "skipped: $*"
    exit 77
}
user=buildd setup="tests/archive/setup-sbuild.sh (as root) sets it up"
[ "$(id -u)" = 0 ] || skip "needs root, to start sbuild as $user in a mount namespace of its own"
for tool in sbuild newuidmap sudo piuparts autopkgtest lintian unshare runuser dcmd cmp; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
home=$(getent passwd "$user" | cut -d: -f6) || skip "there is no user $user: $setup"
for ids in /etc/subuid /etc/subgid; do
    grep -q "^$user:" "$ids" || skip "$user has no subordinate ids in $ids: $setup"
done
runuser -u "$user" -- sudo -n -l "$(command -v piuparts)" >/dev/null 2>&1 ||
    skip "$user may not run piuparts as root by sudo: $setup"
# The chroots, of this machine's release, as the distribution test built on it.
. /etc/os-release
arch=$(dpkg --print-architecture)
chroot=$VERSION_CODENAME-$arch minbase=$home/.cache/sbuild/minbase-$VERSION_CODENAME-$arch.tar.gz
for tarball in "$home/.cache/sbuild/$chroot.tar" "$minbase"; do
    [ -r "$tarball" ] || skip "there is no $tarball: $setup"
done

dsc=$(ls "$DISTRIBUTION"/choochoo_*.dsc) || { echo "the distribution test left no .dsc"; exit 1; }
# For the distribution that its changelog names, not the chroot's release: lintian tells a
# .changes for another from its changelog (distribution-and-changes-mismatch).
dist=$(sed -n 's/^Distribution: //p' "$DISTRIBUTION"/*.changes)
rm -rf "$WORK" && mkdir -p "$WORK/build" && dcmd cp "$dsc" "$WORK/build/" &&
    chown -R "$user" "$WORK" || exit 1
echo "sbuild $(basename "$dsc"), in $chroot for $dist, as $user:"
# piuparts keeps the system's own sources list and tries no upgrade: there is no earlier
# version to upgrade from.
piuparts="--basetgz=$minbase --keep-sources-list --distribution=$VERSION_CODENAME --no-upgrade-test"
autopkgtest="-- unshare --release $VERSION_CODENAME --arch $arch --tarball $minbase"
# In a mount namespace of its own, where /tmp is WORK: the user reaches it wherever this tree
# lies, whatever a tool puts in /tmp stays in it (piuparts, to which sudo hands no TMPDIR), and
# what the tools mount there ends with the namespace, however the test is stopped.
# shellcheck disable=SC2016
unshare --mount sh -c 'mount --bind "$1" /tmp && shift && exec "$@"' sh "$WORK" \
    runuser -u "$user" -- env -i -C /tmp/build PATH=/usr/bin:/bin HOME="$home" USER="$user" \
    LOGNAME="$user" TMPDIR=/tmp sbuild --chroot-mode=unshare --chroot="$chroot" \
    --arch="$arch" --dist="$dist" \
    --run-lintian --lintian-opts="--fail-on error,warning,info --display-info" \
    --run-piuparts --piuparts-opts="$piuparts" \
    --run-autopkgtest --autopkgtest-root-arg= --autopkgtest-opt="--setup-commands=apt-get update" \
    --autopkgtest-opts="$autopkgtest" "$(basename "$dsc")" >"$WORK/sbuild.out" 2>&1
built=$?
set -- "$WORK"/build/*_"$arch".build
log=$1
[ -f "$log" ] || { cat "$WORK/sbuild.out"; echo "sbuild failed, and left no log"; exit 1; }
status=0
[ "$built" = 0 ] || {
    tail -n 80 "$log"
    echo "sbuild failed (exit status $built); its log is $log"
    status=1
}
# sbuild's summary; and what each check said: lintian's tags, piuparts's verdicts, each
# autopkgtest test's output and autopkgtest's summary.
summary=$(sed -n '/^| Summary /,$p' "$log")
for check in Lintian Piuparts Autopkgtest; do
    said=$(printf '%s\n' "$summary" | grep "^$check: ")
    echo "${said:-$check: not run}"
    [ "$said" = "$check: pass" ] || status=1
done
awk '/^Running lintian\.\.\.$/ { lintian = 1; next } /^[IE]: Lintian run / { lintian = 0 }
    lintian && NF { print "  lintian: " $0 }
    / (INFO|ERROR): (PASS|FAIL)/ { sub(/^.* (INFO|ERROR): /, ""); named = 1; print "  piuparts: " $0; next }
    named && /^  / { print "  piuparts: " $0; next } { named = 0 }
    /^autopkgtest \[[0-9:]*\]: test [^ ]*: \[-*$/ { test = $4; next }
    /^autopkgtest \[[0-9:]*\]: test [^ ]*: -*\]$/ { test = ""; next }
    test != "" { print "  autopkgtest " test " " $0 }
    /@@@@ summary$/ { on = 1; next } on && !NF { on = 0 } on { print "  autopkgtest: " $0 }' "$log"

# The tests that a build's log says CTest skipped, by name.
skipped() {
    sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) .*\(\*\*\*Skipped\|\*\*\*Not Run\|Disabled\).*$/\1/p' "$1"
}
skipped_there=" $(skipped "$DISTRIBUTION/build.log" | tr '\n' ' ') "
for test in $(skipped "$log"); do
    case $skipped_there in
    *" $test "*) echo "skipped in both builds: $test" ;;
    *)
        echo "skipped by sbuild's build, run by the distribution test's (a Build-Depends missing?): $test"
        status=1
        ;;
    esac
done
for deb in "$DISTRIBUTION"/*.deb; do
    name=$(basename "$deb")
    if cmp "$deb" "$WORK/build/$name"; then
        echo "$name: sbuild's and the distribution test's are byte-identical"
    else
        status=1
        ! command -v diffoscope >/dev/null || diffoscope "$deb" "$WORK/build/$name" | head -n 200
    fi
done
exit "$status"
