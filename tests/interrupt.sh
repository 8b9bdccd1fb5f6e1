#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The release checks, stopped at any point, leave nothing behind: no directory, no mount, no
# process, and nothing in HOME. Each is started as CTest starts it (LAUNCHER: setpriv and
# with-tmpdir.sh, as tests/CMakeLists.txt gives them), by a stand-in for CTest whose own
# process group holds it, with the release's settings but a WORK, a TMPDIR base and a HOME of
# this test's own. Each row stops them at one moment in one way:
#   moments  the release's builds under way (Release.BuildsThePackages, its three builds
#            configuring and compiling), and reprotest's rebuilds under way with their
#            disorderfs mounts made (Release.PackagesAreByteIdenticalAcrossRebuilders)
#   ways     SIGINT to the stand-in's process group (Ctrl-C in a terminal), SIGTERM to the
#            stand-in alone (CTest killed), SIGTERM or SIGINT to the test alone; and killed
#            hard: SIGSTOP then SIGKILL to the test and every process under it (as CTest ends
#            a test past its TIMEOUT or --stop-time), SIGKILL to the test alone
# Then the test must end within a minute, before its own end, and nothing be left of it; but
# killed hard, what it left (a TMPDIR; at the rebuilds, disorderfs and its mounts) must be
# there, and gone once the next test has started, which says so; and a test started beside it
# while it lives leaves its TMPDIR alone.
# Usage: interrupt.sh RELEASE_SCRIPTS LAUNCHER, the launcher as a script
# Settings, in the environment: those of the release checks; WORK is this test's.
scripts=$1 launch=$2
work=$TMPDIR
fail() {
    echo "FAIL: $*"
    exit 1
}
command -v setsid >/dev/null || { echo "skipped: setsid is not installed" && exit 77; }

base=$work/tmp
export WORK="$work/release" HOME="$work/home"
mkdir -p "$base" "$HOME" || exit 1
# This test, started under with-tmpdir.sh, ignores SIGINT, and so would whatever it starts; the
# stand-in for CTest starts the checks with SIGINT as CTest leaves it (coreutils 9's env).
default_int=""
if env --default-signal=INT true 2>/dev/null; then
    default_int=--default-signal=INT
fi
# Where setpriv is installed, the launcher must hand CTest's end on to the test.
pdeathsig=""
! command -v setpriv >/dev/null || pdeathsig=yes
nonexistent_before=""
[ ! -e /nonexistent ] || nonexistent_before=yes

# The processes whose command line or working directory names this test's directory, but
# this script's own.
leftovers() {
    for proc in /proc/[0-9]*; do
        pid=${proc#/proc/}
        [ "$pid" != $$ ] || continue
        cwd=$(readlink "$proc/cwd" 2>/dev/null) || continue
        line=$( (tr '\0' ' ' <"$proc/cmdline") 2>/dev/null) || continue
        case "$cwd $line" in *"$work"*) echo "$pid: $line (in $cwd)" ;; esac
    done
}
mounts() {
    awk -v dir="$work/" 'index($5, dir) == 1 { print $5 }' /proc/self/mountinfo
}

# start SCRIPT: the release check SCRIPT, under a stand-in for CTest, in a session of its own;
# sets suite, the stand-in's process ID, and test, the test's (the launcher's).
start() {
    rows=$((rows + 1))
    setsid env $default_int sh -c '"$@"; exit $?' sh sh "$launch" "$base" \
        sh "$scripts/$1" >"$work/$rows.log" 2>&1 &
    suite=$!
    test=""
    tries=0
    while [ -z "$test" ] && [ $tries -lt 100 ]; do
        for proc in /proc/[0-9]*; do
            # The parent's ID: the fourth field of stat, after the name in parentheses.
            ppid=$(sed 's/.*) [A-Za-z] \([0-9]*\) .*/\1/' "$proc/stat" 2>/dev/null)
            [ "$ppid" != "$suite" ] || test=${proc#/proc/}
        done
        tries=$((tries + 1))
        [ -n "$test" ] || sleep 0.1
    done
    [ -n "$test" ] || fail "the stand-in for CTest started no test"
}

# until_ready MOMENT: waits until the moment has come, for two minutes at most.
until_ready() {
    tries=0
    while [ $tries -lt 1200 ]; do
        case $1 in
        builds) if [ -s "$WORK/a.log" ] && grep -q 'Building CXX' "$WORK/a.log"; then
            return 0
        fi ;;
        rebuilds)
            if [ -n "$(mounts)" ]; then
                return 0
            elif [ -z "$fuse" ] && leftovers | grep -q 'reprotest'; then
                sleep 2 && return 0
            fi
            ;;
        esac
        kill -0 "$test" 2>/dev/null || fail "the test ended before it could be stopped ($1)"
        tries=$((tries + 1))
        sleep 0.1
    done
    fail "the moment ($1) never came"
}

# The test and every process under it, from each process's parent (the fourth field of its
# stat, after the name in parentheses), as CTest finds them to kill a test past its time.
tree_of() {
    for file in /proc/[0-9]*/stat; do
        read -r line <"$file" && echo "$line"
    done 2>/dev/null >"$work/stat"
    awk -v root="$1" '{ s = $0; sub(/.*\) /, "", s); split(s, f, " "); parent[$1] = f[2] }
        END {
            tree[root] = 1
            do {
                more = 0
                for (p in parent) if (!(p in tree) && parent[p] in tree) tree[p] = more = 1
            } while (more)
            for (p in tree) print p
        }' "$work/stat"
}
# The number of lines of what is given.
count() {
    grep -c . <<END
$1
END
}

# stop WAY: stops the suite or the test as WAY says, and waits for both to end.
stop() {
    case $1 in
    "SIGKILL to the test's tree")
        tree=$(tree_of "$test")
        # shellcheck disable=SC2086 # a list of IDs
        kill -s STOP $tree 2>/dev/null
        # shellcheck disable=SC2086 # the same list
        kill -s KILL $tree 2>/dev/null
        ;;
    "SIGKILL to the test") kill -s KILL "$test" ;;
    "SIGINT to the suite's process group") kill -s INT -- "-$suite" ;;
    "SIGTERM to the suite") kill -s TERM "$suite" ;;
    "SIGTERM to the test") kill -s TERM "$test" ;;
    "SIGINT to the test") kill -s INT "$test" ;;
    esac
    tries=0
    while kill -0 "$test" 2>/dev/null && [ $tries -lt 600 ]; do
        tries=$((tries + 1))
        sleep 0.1
    done
    ! kill -0 "$test" 2>/dev/null || fail "the test still runs a minute after $1"
    wait "$suite" 2>/dev/null
}

# What is left once a row has been stopped: a process ends when its mount goes, so allow a
# few seconds for that.
check_left() {
    tries=0
    while [ -n "$(leftovers)$(mounts)" ] && [ $tries -lt 50 ]; do
        tries=$((tries + 1))
        sleep 0.1
    done
    found=0
    left=$(leftovers) mounted=$(mounts)
    [ -z "$left" ] || { echo "FAIL: processes left running:" && echo "$left" && found=1; }
    [ -z "$mounted" ] || { echo "FAIL: left mounted:" && echo "$mounted" && found=1; }
    dirs=$(ls -A "$base")
    [ -z "$dirs" ] || { echo "FAIL: left in the tests' TMPDIR base: $dirs" && found=1; }
    home=$(ls -A "$HOME")
    [ -z "$home" ] || { echo "FAIL: written in HOME: $home" && found=1; }
    # faketime's objects of a process that has ended (see with-tmpdir.sh).
    for object in /dev/shm/sem.faketime_sem_* /dev/shm/faketime_shm_*; do
        [ -e "$object" ] || continue
        case $(sed 's/.*) \(.\).*/\1/' "/proc/${object##*_}/stat" 2>/dev/null) in
        "" | Z | X) echo "FAIL: left in /dev/shm: $object" && found=1 ;;
        esac
    done
    if [ -z "$nonexistent_before" ] && [ -e /nonexistent ]; then
        echo "FAIL: /nonexistent was made: $(find /nonexistent | head -n 5)"
        found=1
    fi
    # What a row left is not the next one's: gone before it starts.
    if [ $found != 0 ]; then
        for point in $mounted; do
            fusermount -u -z "$point" 2>/dev/null || umount -l "$point" 2>/dev/null
        done
        for pid in $(leftovers | cut -d : -f 1); do
            kill -s KILL "$pid" 2>/dev/null
        done
        rm -rf "${base:?}"/* "${base:?}"/.[!.]* "${HOME:?}"/* "${HOME:?}"/.[!.]*
    fi
    return $found
}

fuse=""
if command -v disorderfs >/dev/null && [ -w /dev/fuse ]; then
    fuse=yes
fi
status=0
rows=0 stopped=0
for moment in builds rebuilds; do
    if [ "$moment" = rebuilds ]; then
        command -v reprotest >/dev/null || {
            echo "reprotest is not installed: the rebuilds are not stopped"
            break
        }
        # The rebuilds need a release to rebuild: built once, whole.
        start build.sh
        wait "$suite"
        [ -f "$WORK/a.dir" ] || fail "the release builds failed: $(cat "$work/$rows.log")"
        check_left || status=1
    fi
    for way in "SIGINT to the suite's process group" "SIGTERM to the suite" \
        "SIGTERM to the test" "SIGINT to the test" "SIGKILL to the test's tree" \
        "SIGKILL to the test"; do
        case $way in
        "SIGINT to the suite"*) if [ -z "$default_int" ]; then
            echo "$moment under way, $way: not tried, env cannot give SIGINT back (coreutils 9)"
            continue
        fi ;;
        "SIGTERM to the suite") if [ -z "$pdeathsig" ]; then
            echo "$moment under way, $way: not tried, setpriv is not installed"
            continue
        fi ;;
        esac
        case $moment in
        builds) rm -rf "$WORK" && start build.sh ;;
        rebuilds) rm -f "$WORK"/reprotest-*.status && start reproducible.sh ;;
        esac
        until_ready "$moment"
        stop "$way"
        stopped=$((stopped + 1))
        # Stopped, it never came to its end: build a's directory named, or reprotest's own
        # status kept (where it was stopped, the status is the signal's, over 128).
        ended=""
        if [ "$moment" = builds ]; then
            [ ! -f "$WORK/a.dir" ] || ended=yes
        fi
        for file in "$WORK"/reprotest-*.status; do
            [ ! -f "$file" ] || [ "$(cat "$file")" -ge 128 ] || ended=yes
        done
        if [ -n "$ended" ]; then
            echo "FAIL: $moment under way, $way: the test ran on to its end, unstopped"
            status=1
            continue
        fi
        case $way in "SIGKILL"*)
            left="$(count "$(ls -A "$base")") TMPDIR, $(count "$(mounts)") mounts,"
            left="$left $(count "$(leftovers)") processes"
            case $left in "0 TMPDIR"*) fail "$moment under way, $way: nothing was left" ;; esac
            [ -z "$fuse" ] || [ $moment != rebuilds ] || [ -n "$(mounts)" ] ||
                fail "$moment under way, $way: no mount was left"
            # And then another, beside the first while it lives (until $work/live goes).
            : >"$work/live" && rm -f "$work/live.dir"
            sh "$launch" "$base" sh -c 'echo "$TMPDIR" >"$1.dir"
                while [ -e "$1" ]; do sleep 0.1; done' sh "$work/live" >"$work/live.log" 2>&1 &
            tries=0
            while [ ! -s "$work/live.dir" ] && [ $tries -lt 100 ]; do
                tries=$((tries + 1)) && sleep 0.1
            done
            sh "$launch" "$base" true >"$work/next.log" 2>&1
            grep -q 'killed hard' "$work/live.log" "$work/next.log" ||
                { echo "FAIL: the next tests did not say what they cleared" && status=1; }
            [ -d "$(cat "$work/live.dir")" ] ||
                { echo "FAIL: the next test cleared a live one's TMPDIR" && status=1; }
            rm -f "$work/live" && wait $!
            way="$way (it left $left), then the next test"
            ;;
        esac
        if check_left; then
            echo "$moment under way, $way: nothing left"
        else
            echo "FAIL: $moment under way, $way: something left (above)"
            status=1
        fi
    done
done
[ "$stopped" -gt 0 ] || fail "nothing was stopped"
exit $status
