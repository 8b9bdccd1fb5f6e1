#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The tests start as tests/CMakeLists.txt means them to: every one but GoogleTest's programs
# through with-tmpdir.sh, and that clean of the variables of its scrub (which
# tests/CMakeLists.txt takes from cmake-env-variables(7) of the CMake that runs them): none is
# set here, in a test, where a caller exported it.
# Usage: harness.sh CMAKE CTEST TREE NAMES FAMILIES, the scrub's list of names (with-tmpdir.sh
# -u) and its families (-U).
cmake=$1 ctest=$2 tree=$3 names=$4 families=$5
work=$TMPDIR
status=0

set=$(awk -v names=" $names " -v re="$families" \
    'BEGIN { ORS = " "; for (n in ENVIRON) if (index(names, " " n " ") || n ~ re) print n }')
[ -z "$set" ] || { echo "FAIL: set in a test, which the scrub takes: $set" && status=1; }
echo "none of the scrub's $(echo "$names" | wc -w) variables, nor of its families, is set:" \
    "$families"

# Every test, as CTest would run it, read from a copy of the tree's test files: CTest run on
# the tree itself would write over the log of the run that started this test
# (Testing/Temporary/LastTest.log). copy_tests DIR: DIR's, and those of the directories it names
# (where they have one: a directory without tests may have none, which CTest passes over).
copy_tests() {
    [ -f "$tree/$1/CTestTestfile.cmake" ] || return 0
    mkdir -p "$work/tree/$1" && cp "$tree/$1/CTestTestfile.cmake" "$work/tree/$1/" || return
    sed -n 's/^subdirs("\(.*\)")$/\1/p' "$tree/$1/CTestTestfile.cmake" >"$work/tree/$1/.subdirs" ||
        return
    while read -r sub; do
        copy_tests "$1/$sub" || return
    done <"$work/tree/$1/.subdirs"
}
copy_tests . || exit 1
"$ctest" --test-dir "$work/tree" --show-only=json-v1 >"$work/tests.json" 2>"$work/ctest.err" || {
    cat "$work/ctest.err"
    exit 1
}
cat >"$work/launched.cmake" <<'END'
file(READ "${TESTS}" json)
string(JSON count LENGTH "${json}" tests)
math(EXPR last "${count} - 1")
set(bare "")
foreach(i RANGE ${last})
  string(JSON name GET "${json}" tests ${i} name)
  string(JSON words ERROR_VARIABLE none LENGTH "${json}" tests ${i} command)
  if(none)
    continue()
  endif()
  set(command "")
  math(EXPR end "${words} - 1")
  foreach(j RANGE ${end})
    string(JSON word GET "${json}" tests ${i} command ${j})
    string(APPEND command " ${word}")
  endforeach()
  if(NOT command MATCHES "/with-tmpdir\\.sh " AND NOT command MATCHES " --gtest_filter=")
    string(APPEND bare "${name}:${command}\n")
  endif()
endforeach()
if(bare)
  message(FATAL_ERROR "not started through with-tmpdir.sh:\n${bare}")
endif()
message(STATUS "${count} tests, each started through with-tmpdir.sh or a GoogleTest program")
END
"$cmake" -DTESTS="$work/tests.json" -P "$work/launched.cmake" || status=1
exit $status
