#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Starts a test with the settings given, a TMPDIR of its own in DIRECTORY, and nothing else of
# the caller's environment; once it has ended, leaves nothing of it.
# Usage: with-tmpdir.sh DIRECTORY [NAME=VALUE...] -- COMMAND [ARGUMENT...]
dir=$1
shift
# "$@" without its first "--".
cut=""
for word; do
    shift
    if [ -z "$cut" ] && [ "$word" = -- ]; then
        cut=yes
    else
        set -- "$@" "$word"
    fi
done
# /tmp where the path is too long for a socket's (Chromium makes one in TMPDIR) or holds a space
# or a letter beyond ASCII (reprotest's testbed protocol and lintian take neither).
base=$dir
if [ ${#dir} -gt 48 ] || printf '%s' "$dir" | LC_ALL=C grep -q '[^A-Za-z0-9_./+-]'; then
    base=/tmp
fi

# Unmounts DIR's mounts (disorderfs outlives reprotest), deepest first; mountinfo escapes spaces.
unmount_all() {
    awk -v dir="$1/" 'index($5, dir) == 1 { print $5 }' /proc/self/mountinfo | sort -r |
        while read -r point; do
            point=$(printf '%b' "$point")
            fusermount -u -z "$point" 2>/dev/null || umount -l "$point" 2>/dev/null ||
                echo "with-tmpdir.sh: cannot unmount $point" >&2
        done
}
# Removes DIR, where sbuild's user namespace may leave files of the user's subordinate ids.
remove() {
    rm -rf "$1" 2>/dev/null || unshare --map-root-user --map-users=auto --map-groups=auto \
        rm -rf "$1" || echo "with-tmpdir.sh: cannot remove $1" >&2
}
# faketime (reprotest's), killed, leaves its semaphore and shared memory in /dev/shm, named by
# its process id, and a later one of that id fails.
clear_faketime() {
    for object in /dev/shm/sem.faketime_sem_* /dev/shm/faketime_shm_*; do
        [ -e "$object" ] || continue
        case $(sed 's/.*) \(.\).*/\1/' "/proc/${object##*_}/stat" 2>/dev/null) in
        "" | Z | X) rm -f "$object" 2>/dev/null ;;
        esac
    done
}
clear_dead() {
    killed=0 tries=0
    while [ $tries -lt 50 ]; do
        found=0
        for proc in /proc/[0-9]*; do
            grep -qsF -e "TMPDIR=$1" -e "$1/" "$proc/environ" "$proc/cmdline" || continue
            kill -s KILL "${proc#/proc/}" 2>/dev/null && found=$((found + 1))
        done
        [ $found -gt 0 ] || break
        killed=$((killed + found)) tries=$((tries + 1))
        sleep 0.1
    done
    mounts=$(awk -v dir="$1/" 'index($5, dir) == 1' /proc/self/mountinfo | grep -c '')
    unmount_all "$1"
    remove "$1"
    echo "with-tmpdir.sh: $1 was left by a test killed hard: $killed processes killed," \
        "$mounts mounts undone, removed" >&2
}

clear_faketime
mkdir -p "$base" || exit 1
# A test killed hard (SIGKILL, past CTest's TIMEOUT) leaves its clearing to the next: a TMPDIR
# whose lock is free is a dead test's, cleared under that lock by one test alone.
for old in "$base"/test.*; do
    { [ -f "$old/.with-tmpdir" ] && [ -r "$old" ]; } || continue  # another user's is theirs
    # shellcheck disable=SC2094 # the lock is only read
    { flock -n 7 && clear_dead "$old"; } 7<"$old"
done
TMPDIR=$(mktemp -d "$base/test.XXXXXX") || exit 1
exec 9<"$TMPDIR"
flock -n 9 && : >"$TMPDIR/.with-tmpdir" || exit 1

child=
# clean_up [SIGNAL]: the test told as SIGTERM; once it has ended, its group's rest killed, then
# its mounts and TMPDIR removed.
clean_up() {
    if [ -n "$child" ]; then
        [ -z "${1-}" ] || kill -s TERM -- "-$child" 2>/dev/null || kill -s TERM "$child"
        wait "$child" 2>/dev/null
        kill -s KILL -- "-$child" 2>/dev/null
        tries=0
        while kill -0 -- "-$child" 2>/dev/null && [ $tries -lt 10 ]; do
            tries=$((tries + 1))
            sleep 0.1
        done
    fi
    unmount_all "$TMPDIR"
    remove "$TMPDIR"
    clear_faketime
}
# shellcheck disable=SC2317 # called by the traps
stop() {
    trap '' INT TERM HUP
    clean_up "$1"
    trap - "$1"
    kill -s "$1" $$
    exit 1
}
# CTest's end comes as SIGTERM too (setpriv --pdeathsig).
trap 'stop INT' INT
trap 'stop TERM' TERM
trap 'stop HUP' HUP

# In its own session and the background, the test ignores SIGINT: clean_up tells it as SIGTERM.
# No make, packager or CMake variable (MAKEFLAGS, DESTDIR, CMAKE_GENERATOR...) may change its
# build; XDG_CACHE_HOME is for sbuild's chroots.
setsid env -i PATH="$PATH" ${HOME+HOME="$HOME"} ${USER+USER="$USER"} \
    ${LOGNAME+LOGNAME="$LOGNAME"} ${XDG_CACHE_HOME+XDG_CACHE_HOME="$XDG_CACHE_HOME"} \
    TMPDIR="$TMPDIR" "$@" 9<&- &
child=$!
wait "$child"
status=$?
clean_up
exit $status
