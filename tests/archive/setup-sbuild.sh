#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Sets up sbuild.sh's chroot where sbuild looks, as whoever runs it, without root: mmdebstrap's,
# afresh, from this machine's Debian sources and apt settings (a proxy, Valid-Until). It says
# what only root can give (subordinate ids, a sudo rule for piuparts); as root, sets up root's.
set -eu
. /etc/os-release
arch=$(dpkg --print-architecture)
user=$(id -un)
chroot=$VERSION_CODENAME-$arch cache=${XDG_CACHE_HOME:-$HOME/.cache}/sbuild
say() { echo "setup-sbuild.sh: $*" >&2; }
for tool in sbuild mmdebstrap newuidmap; do
    command -v "$tool" >/dev/null || {
        say "$tool is not installed (as root: apt-get install --no-install-recommends sbuild mmdebstrap uidmap)"
        exit 1
    }
done

# 65536 ids past every range given so far.
start=$(cat /etc/subuid /etc/subgid 2>/dev/null |
    awk -F: 'BEGIN { n = 100000 } $2 + $3 > n { n = $2 + $3 } END { print n }')
if [ "$(id -u)" = 0 ]; then
    # Root's first: util-linux 2.38's unshare --map-auto (autopkgtest's unshare server) takes
    # root's to be the first line's, whoever's it is.
    for ids in /etc/subuid /etc/subgid; do
        touch "$ids"
        line=$(grep -m 1 '^root:' "$ids") || line=root:$start:65536
        rest=$(grep -v '^root:' "$ids") || true
        printf '%s\n' "$line" ${rest:+"$rest"} >"$ids"
    done
elif ! grep -qs "^$user:" /etc/subuid || ! grep -qs "^$user:" /etc/subgid; then
    range=$start-$((start + 65535))
    say "$user has no subordinate ids; as root: usermod --add-subuids $range --add-subgids $range $user"
    exit 1
fi

# Made under another name, then put in place, so that sbuild never finds half a chroot; with
# the name of the one it replaces, as sbuild takes the first of several.
mkdir -p "$cache"
set -- "$cache/$chroot".t*
[ $# = 1 ] || { say "sbuild would take any of $*: keep one"; exit 1; }
[ -e "$1" ] || set -- "$cache/$chroot.tar"
tarball=$1 new=$cache/new.$(basename "$1")
# apt's Debian sources and their components (an origin is known once its Release is read).
# shellcheck disable=SC2016
sources=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT) $(ORIGIN)' \
    'Created-By: Packages' | awk '$4 == "Debian" { key = $1 " " $2; if (!(key in c)) o[n++] = key
        if (index(c[key] " ", " " $3 " ") == 0) c[key] = c[key] " " $3 }
    END { for (i = 0; i < n; i++) print "deb " o[i] c[o[i]] }')
[ -n "$sources" ] || { say "apt knows no source of Debian's archive (as root: apt-get update)"; exit 1; }
aptopt=$(apt-config dump | grep -E '^Acquire::(Check-Valid-Until|Check-Date|(https?|ftp)::Proxy) ') ||
    true
printf '%s\n' "$sources" | mmdebstrap --mode=unshare --variant=buildd --quiet --aptopt="$aptopt" \
    "$VERSION_CODENAME" "$new" -
mv "$new" "$tarball"
echo "sbuild's chroot $chroot for $user: $tarball"

[ "$(id -u)" = 0 ] || sudo -n -l piuparts >/dev/null 2>&1 ||
    say "piuparts, which needs real root, runs where $user may run it by sudo without a password;" \
        "that makes $user root in effect. As root: apt-get install --no-install-recommends piuparts sudo &&" \
        "echo '$user ALL=(root) NOPASSWD: /usr/sbin/piuparts' >/etc/sudoers.d/piuparts-$user"
