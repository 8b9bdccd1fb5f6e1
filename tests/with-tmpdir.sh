#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Runs a test as tests/CMakeLists.txt starts every one: clean of the variables of the caller's
# environment named by -u (a list of names) and matched by -U (an extended regular
# expression), with a TMPDIR of its own, made for it and removed after it, whatever TMPDIR the
# caller has: in DIRECTORY, the build tree's, or in /tmp where DIRECTORY's path holds a space
# or a letter beyond ASCII, which reprotest's testbed protocol (it splits its replies at
# spaces) and lintian (it cannot read its own pool there) cannot take.
#
# Stopped at any point, the test leaves nothing behind. It runs in a process group of its own
# (setsid). A SIGINT, SIGTERM or SIGHUP to this script, or the end of the CTest that started
# it (which setpriv --pdeathsig turns into a SIGTERM, where CTest starts it through setpriv),
# is handed on to that whole group as SIGTERM, and the test's own traps remove what it made
# elsewhere (its mounts in the build tree). Once it has ended, this script kills what is left
# of its group, unmounts whatever is still mounted in TMPDIR (reprotest's disorderfs, which
# runs in a session of its own and ends only when unmounted), removes TMPDIR and ends by the
# signal it was given. A test that ends by itself is cleaned up after in the same way.
#
# Killed hard (SIGKILL, as CTest ends a test past its TIMEOUT or --stop-time), it cleans up
# nothing: the next run does. Each run holds a lock on its TMPDIR (flock, util-linux) and then
# marks it; a marked TMPDIR of DIRECTORY whose lock is free is a dead run's: whatever process
# of that run is left (disorderfs outlives reprotest; a test outlives this script killed
# alone) is killed, its mounts undone and it removed, and said so.
# Usage: with-tmpdir.sh [-u 'NAME...'] [-U REGEX] DIRECTORY COMMAND [ARGUMENT...]
while :; do
    case ${1-} in
    -u)
        for name in $2; do
            unset "$name"
        done
        shift 2
        ;;
    -U)
        # shellcheck disable=SC2013 # a variable's name is one word
        for name in $(awk -v re="$2" 'BEGIN { for (n in ENVIRON) if (n ~ re) print n }'); do
            unset "$name"
        done
        shift 2
        ;;
    *) break ;;
    esac
done
dir=$1
shift
if printf '%s' "$dir" | LC_ALL=C grep -q '[^A-Za-z0-9_./+-]'; then
    base=/tmp
else
    base=$dir
fi

# unmount_all DIR: unmounts everything mounted in DIR, the deepest first. The mount points as
# the kernel lists them, with a space, a tab, a newline or a backslash as an octal escape.
unmount_all() {
    [ -d "$1" ] || return 0
    awk -v dir="$1/" 'index($5, dir) == 1 { print $5 }' /proc/self/mountinfo \
        >"$1/.mounts" 2>/dev/null && sort -r "$1/.mounts" >"$1/.mounts-sorted" || return 0
    while read -r point; do
        point=$(printf '%b' "$point")
        fusermount -u -z "$point" 2>/dev/null || umount -l "$point" 2>/dev/null ||
            echo "with-tmpdir.sh: cannot unmount $point" >&2
    done <"$1/.mounts-sorted"
}

# clear_killed DIR: the run of DIR is dead. Its processes (its TMPDIR in their environment, or
# DIR in their command line) are killed, again until none is left (for five seconds at most),
# then its mounts undone and DIR removed.
clear_killed() {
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
    unmount_all "$1"
    echo "with-tmpdir.sh: $1 was left by a run killed hard:" \
        "$killed of its processes killed, $(grep -c '' <"$1/.mounts") mounts undone, removed" >&2
    rm -rf "$1"
}
# faketime's wrapper (reprotest's time variation) keeps a semaphore and a shared memory object
# in /dev/shm named by its process id, and leaves both when it is killed; a wrapper given that
# id later fails ("sem_open: File exists"). Those of an id that no running process has (none,
# or one that has ended and not been waited for) are removed, before the test and after it.
running() {
    case $(sed 's/.*) \(.\).*/\1/' "/proc/$1/stat" 2>/dev/null) in "" | Z | X) return 1 ;; esac
}
clear_faketime() {
    for object in /dev/shm/sem.faketime_sem_* /dev/shm/faketime_shm_*; do
        [ -e "$object" ] && ! running "${object##*_}" && rm -f "$object" 2>/dev/null
    done
    return 0
}
clear_faketime
mkdir -p "$base" || exit 1
if command -v flock >/dev/null; then
    for old in "$base"/test.*; do
        [ -f "$old/.with-tmpdir" ] || continue
        # Cleared under its lock: of two runs that find it, one clears it.
        # shellcheck disable=SC2094 # the lock is only read
        { flock -n 7 && clear_killed "$old"; } 7<"$old"
    done
fi
TMPDIR=$(mktemp -d "$base/test.XXXXXX") || exit 1
export TMPDIR
if command -v flock >/dev/null; then
    exec 9<"$TMPDIR"
    flock -n 9 && : >"$TMPDIR/.with-tmpdir" || exit 1
fi

child=
# clean_up [SIGNAL]: hands SIGNAL on to the test, as SIGTERM, and waits for it to end; then
# ends what is left of its process group, and removes its mounts and TMPDIR.
clean_up() {
    child=${child:-$!}
    if [ -n "$child" ]; then
        if [ -n "${1-}" ]; then
            kill -s TERM -- "-$child" 2>/dev/null || kill -s TERM "$child" 2>/dev/null
        fi
        wait "$child" 2>/dev/null
        kill -s KILL -- "-$child" 2>/dev/null
        # Until the group has ended, for a second at most: what clear_faketime sees running.
        tries=0
        while kill -0 -- "-$child" 2>/dev/null && [ $tries -lt 10 ]; do
            tries=$((tries + 1))
            sleep 0.1
        done
    fi
    unmount_all "$TMPDIR"
    rm -rf "$TMPDIR"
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
trap 'stop INT' INT
trap 'stop TERM' TERM
trap 'stop HUP' HUP

# A background command of a shell without job control ignores SIGINT: the test hears of an
# interruption as SIGTERM, from clean_up.
if command -v setsid >/dev/null; then
    setsid "$@" 9<&- &
else
    "$@" 9<&- &
fi
child=$!
wait "$child"
status=$?
clean_up
exit $status
