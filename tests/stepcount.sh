#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# bench/stepcount ends as the program it counts ends: with its exit status and a count, or,
# for a program that a signal ends, with 128 + the signal and a line naming it; and a signal
# the program handles reaches its handler. CTest's timeout catches a stepcount that hangs.
# Usage: stepcount.sh STEPCOUNT FIXTURE (tests/stepcount_fixture.cpp)
stepcount=$1 fixture=$2
# In the test's own TMPDIR (with-tmpdir.sh): two runs in one build tree do not meet.
err=${TMPDIR:-/tmp}/stepcount-check.err
"$stepcount" "$fixture" exit3 2>"$err"
if [ $? != 3 ] && grep -q 'ptrace: Operation not permitted' "$err"; then
    echo "skipped: ptrace is not permitted here"
    exit 77
fi

status=0
# how  expected status  expected last line on standard error
while read -r how expected message; do
    "$stepcount" "$fixture" "$how" 2>"$err"
    code=$?
    said=$(tail -n 1 "$err")
    # shellcheck disable=SC2254 # a pattern: the count is any number
    case $said in
    $message) ;;
    *)
        echo "$how: stepcount said '$said', not '$message'"
        status=1
        ;;
    esac
    if [ "$code" != "$expected" ]; then
        echo "$how: stepcount exited with $code, not $expected"
        status=1
    fi
    [ "$status" != 0 ] || echo "$how: $code, $said"
done <<CASES
exit3 3 instructions [1-9]*
handled 0 instructions [1-9]*
abort 134 stepcount: $fixture: killed by signal 6 (SIGABRT)
segv 139 stepcount: $fixture: killed by signal 11 (SIGSEGV)
CASES
exit $status
