#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The tests start as tests/CMakeLists.txt means them to: every one but GoogleTest's programs
# through with-tmpdir.sh, and that clean of every variable that CMake and CTest read from
# the environment, as cmake-env-variables(7) of the CMake that runs them names them (but
# SSL_CERT_DIR and SSL_CERT_FILE, which only say where CMake downloads from): none is in
# the scrub's list or families, or one is set here, in a test, where a caller exported it.
# Usage: harness.sh CMAKE CTEST TREE NAMES FAMILIES, the scrub's list of names (with-tmpdir.sh
# -u) and its families (-U).
cmake=$1 ctest=$2 tree=$3 names=$4 families=$5
work=$TMPDIR
status=0

# The manual's variables: its headings, a line underlined by one of = or - as long.
"$cmake" --help-manual cmake-env-variables >"$work/manual" || exit 1
awk 'prev != "" && /^[-=]+$/ && length($0) == length(prev) { print prev } { prev = $0 }' \
    "$work/manual" >"$work/headings" || exit 1
grep -E '^[A-Z<][A-Za-z0-9_<>]*$' "$work/headings" >"$work/variables"
[ -s "$work/variables" ] || { echo "FAIL: no variable found in cmake-env-variables(7)" && exit 1; }
count=0
while read -r variable; do
    count=$((count + 1))
    case $variable in SSL_CERT_DIR | SSL_CERT_FILE) continue ;; esac
    # A family (CMAKE_<LANG>_COMPILER_LAUNCHER) by one of its members.
    member=$(printf '%s' "$variable" | sed 's/<[^>]*>/Xx_Yy/g')
    case " $names " in *" $member "*) ;; *)
        if ! printf '%s\n' "$member" | grep -Eq "$families"; then
            echo "FAIL: CMake reads $variable from the environment, and the tests' scrub leaves it"
            status=1
        fi
        ;;
    esac
    # None is set here: the scrub took every one the caller exported.
    case $variable in *"<"*)
        set=$(awk -v re="^$(printf '%s' "$variable" | sed 's/<[^>]*>/[A-Za-z0-9_]+/g')\$" \
            'BEGIN { for (n in ENVIRON) if (n ~ re) print n }')
        ;;
    *) set=$(awk -v n="$variable" 'BEGIN { if (n in ENVIRON) print n }') ;;
    esac
    [ -z "$set" ] || { echo "FAIL: $set is set in a test" && status=1; }
done <"$work/variables"
echo "the scrub takes every one of the $count variables of cmake-env-variables(7), but SSL_CERT_*"

# Every test, as CTest would run it.
"$ctest" --test-dir "$tree" --show-only=json-v1 >"$work/tests.json" 2>"$work/ctest.err" || {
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
