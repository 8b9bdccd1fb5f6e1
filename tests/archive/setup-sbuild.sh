#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# What the archive check (sbuild.sh) needs, set up once by root, as CI does and as a developer
# may: an ordinary user to build as (sbuild refuses root), with ranges of subordinate ids for
# its namespaces; in its home a .sbuildrc, unless it has one, by which a failed lintian,
# autopkgtest or piuparts fails the build (by default sbuild only logs it); the systems, made
# from Debian's archive for this machine's release with this machine's apt settings (a proxy,
# Release files past their Valid-Until): mmdebstrap's buildd variant that sbuild builds in, and
# a minbase one that autopkgtest and piuparts install the package into; and a sudo rule for
# piuparts alone, which needs real root (in a user namespace it "cannot mknod"). That rule
# makes the user root in effect: give it to a user of its own.
# Needs sbuild, mmdebstrap, uidmap, sudo and piuparts. Run again, it makes the systems afresh.
# Usage: setup-sbuild.sh [USER], buildd by default.
set -eu
user=${1:-buildd}
[ "$(id -u)" = 0 ] || { echo "setup-sbuild.sh: run it as root" >&2; exit 1; }
. /etc/os-release
arch=$(dpkg --print-architecture)
id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$user"
home=$(getent passwd "$user" | cut -d: -f6)

# A range of 65536 ids past every range given so far, where the user has none.
for kind in uid gid; do
    touch "/etc/sub$kind"
    grep -q "^$user:" "/etc/sub$kind" ||
        usermod "--add-sub${kind}s" "$(awk -F: 'BEGIN { n = 100000 }
            $2 + $3 > n { n = $2 + $3 } END { print n "-" n + 65535 }' "/etc/sub$kind")" "$user"
done
[ -e "$home/.sbuildrc" ] || runuser -u "$user" -- tee "$home/.sbuildrc" >/dev/null <<'END'
# Made by choochoo's tests/archive/setup-sbuild.sh: a check that fails fails the build.
$lintian_require_success = 1;
$autopkgtest_require_success = 1;
$piuparts_require_success = 1;
1;
END

cache=$home/.cache/sbuild
runuser -u "$user" -- mkdir -p "$cache"
aptopt=$(apt-config dump | grep -E '^Acquire::(Check-Valid-Until|Check-Date|(https?|ftp)::Proxy) ') ||
    true
# From this machine's sources of Debian's archive, each with its components (apt knows a
# source's origin once it has read its Release file).
# shellcheck disable=SC2016
apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT) $(ORIGIN)' \
    'Created-By: Packages' >"$cache/targets"
awk '$4 == "Debian" { key = $1 " " $2; if (!(key in c)) o[n++] = key
        if (index(c[key] " ", " " $3 " ") == 0) c[key] = c[key] " " $3 }
    END { for (i = 0; i < n; i++) print "deb " o[i] c[o[i]] }' "$cache/targets" >"$cache/sources.list"
[ -s "$cache/sources.list" ] ||
    { echo "setup-sbuild.sh: apt knows no source of Debian's archive (apt-get update first)" >&2; exit 1; }
for system in "buildd $VERSION_CODENAME-$arch.tar" "minbase minbase-$VERSION_CODENAME-$arch.tar.gz"; do
    runuser -u "$user" -- env HOME="$home" TMPDIR=/tmp mmdebstrap --mode=unshare --quiet \
        --variant="${system% *}" --aptopt="$aptopt" "$VERSION_CODENAME" "$cache/${system#* }" \
        "$cache/sources.list"
done

echo "$user ALL=(root) NOPASSWD: $(command -v piuparts)" >/etc/sudoers.d/choochoo-piuparts
chmod 440 /etc/sudoers.d/choochoo-piuparts
echo "sbuild is set up for $user, its systems in $cache"
