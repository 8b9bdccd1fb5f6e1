#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# sbuild builds the distribution test's source package as Debian's build daemons do, as the
# user, with their ~/.sbuildrc and chroot (setup-sbuild.sh), given only the Build-Depends and no
# network; lintian, autopkgtest and, where the user may run it as root, piuparts pass; its tests
# skip none the distribution test's ran, and its packages are the distribution test's.
. "$(dirname "$0")/../lib.sh"
# sbuild unpacks its chroot in TMPDIR as the user's subordinate ids, which may not pass the
# user's own directories (a home of mode 700): a TMPDIR in /tmp, with-tmpdir.sh's.
[ "${TMPDIR%/*}" = /tmp ] || exec sh "$(dirname "$0")/../with-tmpdir.sh" /tmp \
    DISTRIBUTION="$DISTRIBUTION" OPT_IN="${OPT_IN-}" -- sh "$0"
chmod o+x "$TMPDIR" || exit 1
SETUP="as root: apt-get install --no-install-recommends sbuild uidmap autopkgtest lintian devscripts piuparts sudo"
need sbuild newuidmap autopkgtest lintian dcmd
user=$(id -un)
setup="sh tests/archive/setup-sbuild.sh, run as $user, sets it up"
for ids in /etc/subuid /etc/subgid; do
    grep -qs "^$user:" "$ids" || skip "$user has no subordinate ids in $ids, which sbuild's" \
        "unshare mode needs: root gives them (usermod --add-subuids FIRST-LAST --add-subgids" \
        "FIRST-LAST $user; sh tests/archive/setup-sbuild.sh, run as $user, names a free range)"
    # Root's first, for autopkgtest (setup-sbuild.sh says why).
    [ "$user" != root ] || head -n 1 "$ids" | grep -q '^root:' ||
        skip "root's subordinate ids are not the first line of $ids: $setup"
done
. /etc/os-release
arch=$(dpkg --print-architecture)
chroot=$VERSION_CODENAME-$arch cache=${XDG_CACHE_HOME:-$HOME/.cache}/sbuild
set -- "$cache/$chroot".t*
[ -e "$1" ] || skip "there is no chroot $chroot in $cache: $setup"
[ $# = 1 ] || fail "sbuild takes whichever of these its directory lists first: $*; keep one"
tarball=$1

[ -f "$DISTRIBUTION.lock" ] || fail "the distribution test has not run in this tree"
exec 8<"$DISTRIBUTION.lock"
flock -n -s 8 || { echo "waiting for another run's distribution build in this tree" && flock -s 8; }
dsc=$(ls "$DISTRIBUTION"/choochoo_*.dsc) || fail "the distribution test left no .dsc"
# The changelog's distribution, not the chroot's: else distribution-and-changes-mismatch.
dist=$(sed -n 's/^Distribution: //p' "$DISTRIBUTION"/*.changes)

# sbuild hands its tools neither PATH nor TMPDIR; what they make stays in TMPDIR, which
# with-tmpdir.sh clears. piuparts needs real root (in a user namespace it "cannot mknod") and a
# gzip tarball; by sudo it gets sudo's PATH and /tmp, and clears what it made there.
piuparts=yes
if [ "$(id -u)" = 0 ]; then
    need piuparts
    set -- --piuparts-root-arg=env --piuparts-root-arg=PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        --piuparts-root-arg="TMPDIR=$TMPDIR"
elif command -v piuparts >/dev/null && sudo -n -l piuparts >/dev/null 2>&1; then
    set --
else
    piuparts=""
    echo "piuparts not run: it needs root, and $user may not run it by sudo without a password" \
        "(sudo -n -l piuparts): sh tests/archive/setup-sbuild.sh says what root can give"
    set -- --no-run-piuparts
fi
if [ -n "$piuparts" ]; then
    base=$tarball
    case $tarball in
    *.tar) base=$TMPDIR/base.tar.gz && gzip -1 -c "$tarball" >"$base" || exit 1 ;;
    *.tar.gz | *.tgz) ;;
    *) fail "piuparts takes a chroot as .tar or .tar.gz, not $tarball" ;;
    esac
    # No upgrade test: there is no earlier version.
    set -- "$@" --run-piuparts --piuparts-opt=--basetgz="$base" \
        --piuparts-opts="--keep-sources-list --distribution=$VERSION_CODENAME --no-upgrade-test"
fi

# sbuild's results and unpacked chroot (lintian runs in it) in TMPDIR too, the chroot in a
# directory where the subordinate root may remove it. Read after ~/.sbuildrc.
mkdir "$TMPDIR/build" && mkdir -m 1777 "$TMPDIR/unshare" || exit 1
cat >"$TMPDIR/sbuild.conf" <<'END'
$build_dir = $log_dir = "$ENV{TMPDIR}/build";
$unshare_tmpdir_template = "$ENV{TMPDIR}/unshare/sbuild.XXXXXXXXXX";
END
echo "sbuild $(basename "$dsc"), in $tarball for $dist, as $user:"
# The chroot was made without package lists, which autopkgtest reads.
SBUILD_CONFIG="$TMPDIR/sbuild.conf" sbuild --chroot-mode=unshare \
    --chroot="$tarball" --arch="$arch" --dist="$dist" \
    --run-lintian --lintian-opts="--fail-on error,warning,info --display-info" "$@" \
    --run-autopkgtest --autopkgtest-root-arg=env --autopkgtest-root-arg="TMPDIR=$TMPDIR" \
    --autopkgtest-opt="--setup-commands=apt-get update" \
    --autopkgtest-opts="-- unshare --release $VERSION_CODENAME --arch $arch" \
    --autopkgtest-opt=--tarball --autopkgtest-opt="$tarball" "$dsc" >"$TMPDIR/sbuild.out" 2>&1
built=$?
log=$TMPDIR/build/$(basename "$dsc" .dsc)_$arch.build
[ -f "$log" ] || { cat "$TMPDIR/sbuild.out"; fail "sbuild failed, and left no log"; }
status=0
failed() {
    echo "FAIL: $*"
    status=1
}
[ "$built" = 0 ] || { tail -n 80 "$log" && failed "sbuild failed (exit status $built)"; }
for check in Lintian ${piuparts:+Piuparts} Autopkgtest; do
    said=$(sed -n '/^| Summary /,$p' "$log" | grep "^$check: ")
    if [ "$said" = "$check: pass" ]; then
        echo "$said"
    else
        failed "sbuild's summary says ${said:-nothing of $check}"
    fi
done
awk '/^Running lintian\.\.\.$/ { lintian = 1; next } /^[IE]: Lintian run / { lintian = 0 }
    lintian && NF { print "  lintian: " $0 }
    / (INFO: (PASS|FAIL)|ERROR: )/ { sub(/^.* (INFO|ERROR): /, ""); named = 1; print "  piuparts: " $0; next }
    named && /^  / { print "  piuparts: " $0; next } { named = 0 }
    /^autopkgtest \[[0-9:]*\]: test [^ ]*: \[-*$/ { test = $4; next }
    /^autopkgtest \[[0-9:]*\]: test [^ ]*: -*\]$/ { test = ""; next }
    test != "" { print "  autopkgtest " test " " $0 }
    /^(autopkgtest \[[0-9:]*\]: ERROR|<VirtSubproc>: failure)/ { print "  autopkgtest: " $0 }
    /@@@@ summary$/ { on = 1; next } on && !NF { on = 0 } on { print "  autopkgtest: " $0 }' "$log"

skipped_there=" $(skipped "$DISTRIBUTION/build.log" | tr '\n' ' ') "
for test in $(skipped "$log"); do
    case $skipped_there in
    *" $test "*) echo "skipped in both builds: $test" ;;
    *)
        failed "skipped by sbuild's build, run by the distribution test's (a Build-Depends missing?): $test"
        ;;
    esac
done
for deb in "$DISTRIBUTION"/*.deb; do
    name=$(basename "$deb")
    if cmp "$deb" "$TMPDIR/build/$name"; then
        echo "$name: sbuild's and the distribution test's are byte-identical"
    else
        ! command -v diffoscope >/dev/null || diffoscope "$deb" "$TMPDIR/build/$name" | head -n 200
        failed "$name: sbuild's differs from the distribution test's"
    fi
done
exit "$status"
