#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# valgrind's memcheck finds no error or leak, whether the program can write or not.
# Usage: memcheck.sh PROGRAM
program=$1
command -v valgrind >/dev/null || { echo "skipped: valgrind is not installed"; exit 77; }

valgrind -q --error-exitcode=99 --leak-check=full "$program" >/dev/null || exit 1
if [ -w /dev/full ]; then
    valgrind -q --error-exitcode=99 --leak-check=full "$program" >/dev/full 2>/dev/null
    status=$?
    [ "$status" -eq 1 ] || { echo "expected status 1 on /dev/full, got $status"; exit 1; }
fi
