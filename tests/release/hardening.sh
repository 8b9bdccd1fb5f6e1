#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Every hardening flag that cmake/Hardening.cmake asked for reached the compile or link, or
# configure said it left it out; and the program is hardened: on Linux static (a PIE if it can
# be), stack not executable, BIND_NOW, every GOT in GNU_RELRO; on Windows only system DLLs,
# relocatable, ASLR and NX; on WASI, WASI alone, its stack below its data so an overflow traps.
. "$(dirname "$0")/common.sh"
build=$(packages_of a)
program=$(program_in "$build")
asked=$(cache "$build" CHOOCHOO_HARDENING | tr ';' ' ')
[ -n "$asked" ] || fail "$build/CMakeCache.txt has no CHOOCHOO_HARDENING"
# The source ends the command, in \"...\" where its path has a space.
compile=$(grep '"command":.*src/choochoo\.cpp\(\\"\)\?"' "$build/compile_commands.json") ||
    fail "compile_commands.json has no compile of src/choochoo.cpp"
ninja=$build/build.ninja
case $program in */Release/*)
    compile=$(printf '%s\n' "$compile" | grep 'choochoo\.dir/Release/') ||
        fail "compile_commands.json has no compile of src/choochoo.cpp for Release"
    ninja=$build/CMakeFiles/impl-Release.ninja
    ;;
esac
if [ -f "$build/CMakeFiles/choochoo.dir/link.txt" ]; then
    linked=$(cat "$build/CMakeFiles/choochoo.dir/link.txt")
else
    linked=$(awk -v program="build ${program#"$build/"}:" '
        index($0, program) == 1 { found = 1; next }
        found && /^$/ { exit } found && /^ *LINK_FLAGS = / { print }' "$ninja")
fi
[ -n "$linked" ] || fail "found no link of $program in $build"
# What the build adds: the compile less each word of the given CXXFLAGS, which share some flags.
set -f
# shellcheck disable=SC2086 # the flags, one word each
ours=$(printf '%s\n' $compile | awk -v given="$distro_cxxflags" '
    BEGIN { n = split(given, words, " "); for (i = 1; i <= n; i++) left[words[i]]++ }
    left[$0] > 0 { left[$0]--; next }
    { printf "%s ", $0 }')
left_out=$(grep 'hardening left out' "$WORK/a.log")
# In the compile, -ffile-prefix-map maps the source and build directories, not configure's probe.
for flag in $asked; do
    case $flag in
    -Wl,*) made=$linked step=link ;;
    *) made=$ours step=compile ;;
    esac
    word="* $flag *"
    case $flag in -ffile-prefix-map=*) word="*-ffile-prefix-map=*" ;; esac
    # shellcheck disable=SC2254 # the word is a pattern
    case " $made " in $word) continue ;; esac
    case " $left_out " in *" $flag "*) echo "left out, as configure said: $flag" && continue ;; esac
    fail "$flag, asked for by cmake/Hardening.cmake, is not in the $step the build adds: $made"
done
set +f

case $PROGRAM in *.wasm)
    [ "$(od -An -tx1 -N8 "$program" | tr -d ' \n')" = 0061736d01000000 ] ||
        fail "$program is not a WebAssembly module of version 1"
    need node
    interface=$(node -e '
        const module = new WebAssembly.Module(require("fs").readFileSync(process.argv[1]));
        for (const i of WebAssembly.Module.imports(module)) console.log("import", i.module);
        for (const e of WebAssembly.Module.exports(module)) console.log("export", e.name);
        ' "$program") || exit 1
    foreign=$(echo "$interface" | grep -v -e '^import wasi_snapshot_preview1$' \
        -e '^export _start$' -e '^export memory$')
    [ -z "$foreign" ] || fail "$program imports or exports more than WASI asks: $foreign"
    section() {
        "$OBJDUMP" -s -j "$1" "$program" | awk '/^ [0-9a-f]+ / { print substr($0, 7, 35) }' |
            tr -d ' \n'
    }
    leb128() {
        value=0 shift=0 hex=$1
        while [ -n "$hex" ]; do
            byte=$((0x$(printf '%.2s' "$hex"))) hex=${hex#??}
            value=$((value + ((byte & 127) << shift))) shift=$((shift + 7))
            [ $((byte & 128)) != 0 ] || break
        done
        echo "$value"
    }
    # wasm-ld's first global is the stack pointer, a mutable i32 (7f 01) set by i32.const (41);
    # the first data segment is active, in memory 0 (00), at an i32.const offset.
    globals=$(section GLOBAL) data=$(section DATA)
    case $globals in ??7f0141*) ;; *) fail "$program's first global is not a stack pointer" ;; esac
    case $data in ??0041*) ;; *) fail "$program's first data segment has no fixed offset" ;; esac
    stack=$(leb128 "${globals#??7f0141}") first_data=$(leb128 "${data#??0041}")
    [ "$stack" -le "$first_data" ] ||
        fail "$program's stack tops out at $stack, above its data at $first_data, into them"
    echo "$program is WebAssembly 1, imports only WASI, its stack ($stack bytes) below its data"
    exit 0
    ;;
esac

if [ "$FORMAT" = zip ]; then
    headers=$("$OBJDUMP" -p "$program") || exit 1
    dlls=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p')
    foreign=$(echo "$dlls" | grep -viE '^(kernel32|msvcrt|advapi32|ntdll)\.dll$')
    [ -z "$foreign" ] || fail "$program needs DLLs that Windows does not have: $foreign"
    for mark in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
        echo "$headers" | grep -qE "^[[:space:]]+$mark\$" || fail "$program is not marked $mark"
    done
    "$OBJDUMP" -h "$program" | grep -q ' \.reloc ' || fail "$program cannot be relocated"
    # shellcheck disable=SC2086,SC2116 # the names on one line
    echo "$program needs only $(echo $dlls) and is marked DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT"
    exit 0
fi

need readelf
link=$(cache "$build" CHOOCHOO_LINK)
header=$(readelf -hW "$program") && segments=$(readelf -lW "$program") &&
    sections=$(readelf -SW "$program") || exit 1
case $link in
static-pie) echo "$header" | grep -q 'Type: *DYN' || fail "$program is not position-independent" ;;
static) echo "$header" | grep -q 'Type: *EXEC' || fail "$program is not a static program" ;;
*) fail "$program is linked $link, not statically" ;;
esac
case $segments in *INTERP*) fail "$program has a program interpreter: not static" ;; esac
echo "$segments" | grep -q 'GNU_STACK.* RW  ' || fail "$program has an executable stack"
if [ "$link" = static-pie ]; then
    dynamic=$(readelf -dW "$program") || exit 1
    echo "$dynamic" | grep -q 'FLAGS.*\(BIND_NOW\|NOW\)' ||
        fail "$program is not linked with -z now: its GOT stays writable"
    case $linked in *-z,pack-relative-relocs*)
        echo "$dynamic" | grep -q '(RELR)' ||
            fail "linked with packed relative relocations, but $program has none" ;;
    esac
fi

# shellcheck disable=SC2046 # the address and the size, as two words
set -- $(echo "$segments" | awk '$1 == "GNU_RELRO" { print $3, $6 }')
[ $# = 2 ] || fail "$program has no GNU_RELRO segment"
start=$(($1)) end=$(($1 + $2))
gots=$(echo "$sections" | sed 's/^ *\[ *[0-9]*\] *//' | awk '$1 ~ /^\.got/ { print $1, $3, $5 }')
[ -n "$gots" ] || fail "$program has no GOT"
# A GOT that the linker's own script puts only after the read-only part is just said: no build
# choice moves it (PowerPC's puts .got on both sides, for two kinds of PLT: it must be inside).
# binutils 2.40 puts RISC-V's and MIPS's by the small data, both reached from $gp in 16 bits.
ld=$("$CXX_COMMAND" -print-prog-name=ld)
after_relro=$("$ld" --verbose -z relro -z now 2>/dev/null | awk '
    /DATA_SEGMENT_RELRO_END/ { relro_end = NR }
    $1 ~ /^\.got/ && ($2 ~ /^:/ || $1 ~ /:$/) {
        sub(/:.*/, "", $1)
        if (relro_end) after[$1] = 1; else before[$1] = 1
    }
    END { for (name in after) if (!(name in before)) print name }')
echo "$gots" | while read -r name address size; do
    from=$((0x$address)) to=$((0x$address + 0x$size))
    if [ "$from" -ge "$start" ] && [ "$to" -le "$end" ]; then
        echo "$name lies inside GNU_RELRO"
    elif echo "$after_relro" | grep -qxF "$name"; then
        echo "$name lies outside GNU_RELRO, where $ld's own linker script puts it"
    else
        fail "$name lies outside GNU_RELRO"
    fi
done
