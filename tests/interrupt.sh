#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The release checks, started by LAUNCHER as CTest does, under a stand-in for it, and stopped
# in their builds or reprotest's rebuilds (disorderfs mounted): by Ctrl-C (SIGINT to the
# stand-in's group), SIGTERM to the stand-in, SIGKILL to the test's tree (a TIMEOUT) or to the
# test. Each ends within a minute, leaving nothing; what one killed hard left stays until the
# next test clears it, saying so, sparing a live test's TMPDIR.
# Usage: interrupt.sh LAUNCHER, run as: LAUNCHER BASE [NAME=VALUE...] -- COMMAND...
. "$(dirname "$0")/lib.sh"
launch=$1 scripts=$(cd "$(dirname "$0")/release" && pwd)
need setsid setpriv
work=$TMPDIR base=$TMPDIR/tmp
HOME=$work/home && export HOME
mkdir -p "$base" "$HOME" || exit 1
# Started in the background, this test ignores SIGINT, as would what it starts: the stand-in
# restores it, as CTest does (coreutils 9's env).
env --default-signal=INT true 2>/dev/null || skip "env cannot give SIGINT back (coreutils 9)"
fuse=""
! command -v disorderfs >/dev/null || [ ! -w /dev/fuse ] || fuse=yes
[ -e /nonexistent ] && nonexistent=yes || nonexistent=""

# The processes but this one with this test's directory in their command line or cwd.
leftovers() {
    for proc in /proc/[0-9]*; do
        [ "${proc#/proc/}" != $$ ] || continue
        line=$( (tr '\0' ' ' <"$proc/cmdline") 2>/dev/null) cwd=$(readlink "$proc/cwd" 2>/dev/null)
        case "$cwd $line" in *"$work"*) echo "${proc#/proc/}: $line (in $cwd)" ;; esac
    done
}
mounts() {
    awk -v dir="$work/" 'index($5, dir) == 1 { print $5 }' /proc/self/mountinfo
}
# Kills the test and all under it, by parent (the field after the state in stat), as CTest does.
kill_tree() {
    # shellcheck disable=SC2046 # a list of IDs
    set -- $(cat /proc/[0-9]*/stat 2>/dev/null | sed 's/^\([0-9]*\) .*) . \([0-9]*\) .*/\1 \2/' |
        awk -v root="$1" '{ parent[$1] = $2 } END { tree[root] = 1
            do { more = 0
                for (p in parent) if (!(p in tree) && parent[p] in tree) tree[p] = more = 1
            } while (more)
            for (p in tree) print p }')
    # One may have ended meanwhile: the rest get theirs.
    kill -s STOP "$@" 2>/dev/null
    kill -s KILL "$@" 2>/dev/null
}
# start SCRIPT: the release check under the stand-in, whose ID is suite; the test's is test.
start() {
    setsid env --default-signal=INT sh -c '"$@"; exit $?' sh sh "$launch" "$base" \
        WORK="$work/release" -- sh "$scripts/$1" >"$work/log" 2>&1 &
    suite=$! test="" tries=0
    while [ -z "$test" ] && [ $tries -lt 100 ]; do
        test=$(grep -l "^[0-9]* ([^)]*) . $suite " /proc/[0-9]*/stat 2>/dev/null | cut -d / -f 3)
        tries=$((tries + 1)) && sleep 0.1
    done
    [ -n "$test" ] || fail "the stand-in for CTest started no test"
}
# until_under_way builds|rebuilds: for two minutes at most.
until_under_way() {
    tries=0
    while [ $tries -lt 1200 ]; do
        case $1 in
        builds) grep -qs 'Building CXX' "$work/release/a.log" && return ;;
        rebuilds) [ -n "$(mounts)" ] && return
            [ -n "$fuse" ] || ! leftovers | grep -q reprotest || { sleep 2 && return; } ;;
        esac
        kill -0 "$test" 2>/dev/null || fail "the test ended before its $1 were under way: $(cat "$work/log")"
        tries=$((tries + 1)) && sleep 0.1
    done
    fail "the $1 never got under way"
}
# What is left, a few seconds on (a process ends once its mount is gone).
left() {
    tries=0
    while [ -n "$(leftovers)$(mounts)" ] && [ $tries -lt 50 ]; do
        tries=$((tries + 1)) && sleep 0.1
    done
    leftovers
    mounts
    find "$base" "$HOME" -mindepth 1 -maxdepth 1
    for object in /dev/shm/sem.faketime_sem_* /dev/shm/faketime_shm_*; do
        [ ! -e "$object" ] || [ -d "/proc/${object##*_}" ] || echo "$object"
    done
    [ -n "$nonexistent" ] || [ ! -e /nonexistent ] || echo /nonexistent
}

status=0
for moment in builds rebuilds; do
    if [ $moment = rebuilds ]; then
        command -v reprotest >/dev/null || { echo "reprotest is not installed: no rebuilds to stop" && break; }
        # A release to rebuild, built once, whole.
        start build.sh
        wait "$suite" || fail "the release builds failed: $(cat "$work/log")"
    fi
    for way in "SIGINT to the stand-in's process group" "SIGTERM to the stand-in" \
        "SIGKILL to the test's tree" "SIGKILL to the test"; do
        case $moment in
        builds) rm -rf "$work/release" && start build.sh ;;
        rebuilds) start reproducible.sh ;;
        esac
        until_under_way $moment
        case $way in
        SIGINT*) kill -s INT -- "-$suite" ;;
        SIGTERM*) kill -s TERM "$suite" ;;
        *tree) kill_tree "$test" ;;
        *) kill -s KILL "$test" ;;
        esac
        tries=0
        while kill -0 "$test" 2>/dev/null && [ $tries -lt 600 ]; do
            tries=$((tries + 1)) && sleep 0.1
        done
        ! kill -0 "$test" 2>/dev/null || fail "$moment under way, $way: the test still runs a minute on"
        wait "$suite" && fail "$moment under way, $way: the test ran on to its end, unstopped"
        case $way in SIGKILL*)
            [ -n "$(ls -A "$base")" ] || fail "$moment under way, $way: nothing was left"
            [ -z "$fuse" ] || [ $moment = builds ] || [ -n "$(mounts)" ] ||
                fail "$moment under way, $way: no mount was left"
            # A test running beside the next one, until $work/live goes, keeps its TMPDIR.
            : >"$work/live" && rm -f "$work/live.dir"
            sh "$launch" "$base" LIVE="$work/live" -- sh -c 'echo "$TMPDIR" >"$LIVE.dir"
                while [ -e "$LIVE" ]; do sleep 0.1; done' >"$work/live.log" 2>&1 &
            tries=0
            while [ ! -s "$work/live.dir" ] && [ $tries -lt 100 ]; do tries=$((tries + 1)) && sleep 0.1; done
            sh "$launch" "$base" -- true >"$work/next.log" 2>&1
            grep -q 'killed hard' "$work/live.log" "$work/next.log" ||
                { echo "FAIL: the next tests did not say what they cleared" && status=1; }
            [ -d "$(cat "$work/live.dir")" ] || { echo "FAIL: a test cleared a live one's TMPDIR" && status=1; }
            rm -f "$work/live" && wait $!
            way="$way, then the next test"
            ;;
        esac
        found=$(left)
        if [ -n "$found" ]; then
            printf 'FAIL: %s under way, %s: left\n%s\n' "$moment" "$way" "$found"
            status=1
            for pid in $(leftovers | cut -d : -f 1); do kill -s KILL "$pid"; done
            for point in $(mounts); do fusermount -u -z "$point" || umount -l "$point"; done
            rm -rf "${base:?}"/* "${HOME:?}"/* "${HOME:?}"/.[!.]*
        else
            echo "$moment under way, $way: nothing left"
        fi
    done
done
exit $status
