# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Sourced by the checks that Debian's own infrastructure makes of a package before it reaches
# users (autopkgtest, piuparts, a build daemon's build), never run. They make their systems
# from Debian's archive, as apt on this machine reaches it, and need root to enter them.
# shellcheck shell=sh disable=SC2034
#
# Settings, in the environment:
#   WORK          where these checks put their systems and logs
#   DISTRIBUTION  where the distribution test left its packages and its build.log
#   RELEASE       the release fixture's builds, whose source tarball the distribution built
#   SOURCE        the source tree under test     VERSION  the project's version

ARCHIVE_SCRIPTS=$(cd "$(dirname "$0")" && pwd)

skip() {
    echo "skipped: $*"
    exit 77
}

fail() {
    echo "$*"
    exit 1
}

# unmount_under DIR: unmounts everything mounted under DIR, the deepest first: what a tool
# stopped half-way (mmdebstrap, piuparts) leaves mounted in the systems it makes there. The
# mount points as the kernel lists them, with a space or a backslash as an octal escape.
unmount_under() {
    awk -v dir="$1/" 'index($5, dir) == 1 { print $5 }' /proc/self/mountinfo \
        >"$1/.mounts" 2>/dev/null && sort -r "$1/.mounts" >"$1/.mounts-sorted" || return 0
    while read -r unmount_point; do
        umount -l "$(printf '%b' "$unmount_point")" ||
            echo "cannot unmount $unmount_point" >&2
    done <"$1/.mounts-sorted"
    rm -f "$1/.mounts" "$1/.mounts-sorted"
}

# Stopped (SIGINT, SIGTERM, SIGHUP: with-tmpdir.sh hands every interruption on as SIGTERM), a
# check unmounts what is mounted in its own directory, stop_dir, and exits, which runs its
# EXIT trap; what it started has been stopped with it, the whole process group.
stop_dir=""
# shellcheck disable=SC2317 # called by the traps
stopped() {
    trap '' INT TERM HUP
    wait
    [ -z "$stop_dir" ] || [ ! -d "$stop_dir" ] || unmount_under "$stop_dir"
    exit "$1"
}
trap 'stopped 130' INT
trap 'stopped 143' TERM
trap 'stopped 129' HUP

# timed LABEL COMMAND...: runs COMMAND, then says how long it took on the script's own
# standard output, wherever COMMAND's goes; its status is COMMAND's.
exec 3>&1
timed() {
    timed_label=$1
    shift
    timed_start=$(date +%s.%N)
    "$@"
    timed_status=$?
    echo "$timed_label: $(awk -v s="$timed_start" -v e="$(date +%s.%N)" \
        'BEGIN { printf "%.1f s", e - s }')$([ "$timed_status" = 0 ] || echo ", failed")" >&3
    return "$timed_status"
}

# need_archive DIR [TOOL...]: skips unless this is root, with mmdebstrap and the TOOLs, and
# apt's configuration names Debian's archive and reaches it. Makes DIR afresh and writes in it what the systems
# are made from: sources.list, Debian's sources of apt's configuration, and apt.conf, the
# settings of this machine's apt that apt in them needs as well (a proxy, an archive whose
# Release files are past their Valid-Until). Sets suite, the release they are made of.
need_archive() {
    need_dir=$1
    shift
    [ "$(id -u)" = 0 ] || skip "needs root, to make systems with mmdebstrap and enter them"
    for need_tool in mmdebstrap apt-get "$@"; do
        command -v "$need_tool" >/dev/null || skip "$need_tool is not installed"
    done
    [ ! -d "$need_dir" ] || unmount_under "$need_dir"
    rm -rf "$need_dir" && mkdir -p "$need_dir" || exit 1
    stop_dir=$need_dir
    # shellcheck disable=SC2016
    apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT) $(ORIGIN)' \
        'Created-By: Packages' >"$need_dir/targets" || exit 1
    awk '$4 == "Debian" {
            key = $1 " " $2
            if (!(key in components)) order[n++] = key
            if (index(components[key] " ", " " $3 " ") == 0) components[key] = components[key] " " $3
        }
        END { for (i = 0; i < n; i++) print "deb " order[i] components[order[i]] }' \
        "$need_dir/targets" >"$need_dir/sources.list" || exit 1
    # apt lists a source's origin once it has its Release file.
    [ -s "$need_dir/sources.list" ] ||
        skip "apt knows no source of Debian's archive (none configured, or no apt-get update yet)"
    suite=$(awk '$4 == "Debian" && $2 !~ /-/ { print $2; exit }' "$need_dir/targets")
    [ -n "$suite" ] || skip "apt's configuration names no release of Debian, only its updates"
    need_uri=$(awk -v suite="$suite" '$2 == suite { print $1; exit }' "$need_dir/targets")
    /usr/lib/apt/apt-helper download-file "${need_uri}dists/$suite/InRelease" \
        "$need_dir/InRelease" >"$need_dir/reach.log" 2>&1 ||
        skip "Debian's archive cannot be reached: $(grep '^E:' "$need_dir/reach.log" | head -n 1)"
    {
        echo "// This machine's settings for reaching the archive."
        apt-config dump | grep -E '^Acquire::(Check-Valid-Until|Check-Date|(https?|ftp)::Proxy)'
    } >"$need_dir/apt.conf"
    echo "the systems are Debian $suite, from:"
    sed 's/^/  /' "$need_dir/sources.list"
}

# make_system VARIANT TARGET LOG: a system of mmdebstrap's VARIANT, as a directory or a
# tarball by TARGET's name, from need_archive's sources, its temporary files in need_archive's
# directory.
make_system() {
    mkdir -p "$need_dir/tmp" || exit 1
    if ! TMPDIR=$need_dir/tmp timed "mmdebstrap --variant=$1" mmdebstrap --variant="$1" \
        --aptopt="$need_dir/apt.conf" "$suite" "$2" "$need_dir/sources.list" >"$3" 2>&1; then
        cat "$3"
        fail "mmdebstrap could not make a $1 system"
    fi
    rm -rf "$need_dir/tmp"
}

# copy_source_package DSC DIR: the source package DSC (a .dsc) and the files it names, from
# beside it, into DIR.
copy_source_package() {
    copy_files=$(awk '/^Files:/ { on = 1; next } /^[^ ]/ { on = 0 } on { print $3 }' "$1") &&
        mkdir -p "$2" && cp "$1" "$2/" || return 1
    printf '%s\n' "$copy_files" | while read -r copy_file; do
        cp "$(dirname "$1")/$copy_file" "$2/" || exit 1
    done
}

# source_package DIR [own]: the source package that the distribution test built, in DIR, and
# unpacked in DIR/choochoo-VERSION. Where the distribution test left one, and own is not
# given, that one; else made as it makes its tree (debian-tree.sh), from the release's source
# tarball and .deb.
source_package() {
    package_dir=$1
    rm -rf "$package_dir" && mkdir -p "$package_dir" || return 1
    package_tree=$package_dir/choochoo-$VERSION
    for package_dsc in "$DISTRIBUTION"/choochoo_*.dsc; do
        if [ ! -e "$package_dsc" ] || [ "${2-}" = own ]; then
            break
        fi
        copy_source_package "$package_dsc" "$package_dir" || return 1
        dpkg-source --no-check -x "$package_dir/$(basename "$package_dsc")" "$package_tree" \
            >"$package_dir/dpkg-source.log" 2>&1 || {
            cat "$package_dir/dpkg-source.log"
            return 1
        }
        return 0
    done
    release_dir=$(cat "$RELEASE/a.dir") || return 1
    for release_deb in "$release_dir"/choochoo_"$VERSION"_*.deb; do
        sh "$ARCHIVE_SCRIPTS/../debian-tree.sh" "$release_dir/choochoo-$VERSION.tar.gz" \
            "$release_deb" "$VERSION" "$package_dir" || return 1
    done
    (cd "$package_dir" && dpkg-source -b "choochoo-$VERSION") >"$package_dir/dpkg-source.log" 2>&1 || {
        cat "$package_dir/dpkg-source.log"
        return 1
    }
}

# The build daemon's chroot, which one test makes and another builds in.
buildd_root=$WORK/buildd-chroot/root

# in_chroot COMMAND...: COMMAND in the build daemon's chroot with an empty environment but
# PATH, in mount and process namespaces of its own, with /proc and a /dev/shm that anyone may
# write to (as a build daemon has it: faketime's semaphores are made there), which go with
# it. offline COMMAND...: the same in a network namespace of its own, which has nothing but a
# loopback that is down. Both are run through timed, which shellcheck does not follow.
# shellcheck disable=SC2016
enter='mount -t tmpfs -o mode=1777,nosuid,nodev shm "$0/dev/shm" &&
    exec chroot "$0" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"'
# shellcheck disable=SC2317
# --kill-child: the namespace's first process ignores a SIGTERM from outside it, so that
# stopping the check ends the build only when unshare, ended, has the kernel kill it.
in_chroot() {
    unshare --mount --pid --fork --kill-child --mount-proc="$buildd_root/proc" \
        sh -c "$enter" "$buildd_root" "$@"
}
# shellcheck disable=SC2317
offline() {
    unshare --net --mount --pid --fork --kill-child --mount-proc="$buildd_root/proc" \
        sh -c "$enter" "$buildd_root" "$@"
}

# Sets host_deb: the package that the distribution test built from source_package's sources
# in DIR.
host_deb() {
    host_version=$(dpkg-parsechangelog -l "$1/choochoo-$VERSION/debian/changelog" -S Version) ||
        exit 1
    host_deb=$DISTRIBUTION/choochoo_${host_version#*:}_$(dpkg --print-architecture).deb
    [ -f "$host_deb" ] || fail "the distribution test left no package: $host_deb is missing"
}

# skipped_in LOG FILE: the tests that the CTest output in LOG says were skipped, by name,
# sorted into FILE.
skipped_in() {
    sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) .*\*\*\*Skipped.*$/\1/p' "$1" >"$2.unsorted" &&
        sort "$2.unsorted" >"$2"
}
