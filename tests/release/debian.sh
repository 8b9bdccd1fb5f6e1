#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The .deb's control fields are the ones Debian's tools would write: the target's
# architecture, of which its program is; Installed-Size counted as dpkg-gencontrol counts it;
# and, for a static program, the sources and exact versions of what is linked in.
. "$(dirname "$0")/common.sh"
[ -n "$DEB" ] || skip "this target has no Debian package"
need dpkg-deb dpkg-architecture readelf
build=$(packages_of a)
deb=$build/$DEB
field() {
    dpkg-deb -f "$deb" "$1"
}
compiler=$CXX_COMMAND

triplet=$("$compiler" -dumpmachine | sed 's/-\(pc\|unknown\)-/-/')
# -f: a dpkg-buildpackage that started these tests exports its own DEB_HOST_ARCH, which
# dpkg-architecture would answer with otherwise.
architecture=$(dpkg-architecture -f -t "$triplet" -qDEB_HOST_ARCH 2>/dev/null) ||
    fail "dpkg-architecture does not know $triplet"
[ "$(field Architecture)" = "$architecture" ] ||
    fail "$deb is for $(field Architecture), its target $triplet is $architecture"
case $DEB in *_"$architecture".deb) ;; *) fail "$DEB is not named for $architecture" ;; esac
program=$(program_in "$build")
elf=$(readelf -h "$program") || exit 1
# The program is of the architecture's machine as Debian tells them apart: lintian's table
# gives the signature that file(1) prints for a program of each Debian architecture (its
# binary-from-other-architecture reads the same table). An architecture missing from it fails.
signatures=/usr/share/lintian/data/binaries/arch-regex
unchecked=""
if [ -r "$signatures" ] && command -v file >/dev/null; then
    # "name ~~regex", the regex running to the line's end, spaces and all.
    signature=$(sed -n "s/^$architecture *~~//p" "$signatures")
    [ -n "$signature" ] || fail "lintian's table of architectures has no $architecture: $signatures"
    type=$(file -b "$program") || exit 1
    printf '%s\n' "$type" | grep -Pq -- "$signature" ||
        fail "the program is not for $architecture, whose programs file(1) shows as /$signature/: $type"
    echo "the program is of $architecture's machine: $type"
else
    unchecked="the program's machine: lintian or file is not installed"
fi
# Every check that could run passed: skipped if one could not.
finish() {
    [ -z "$unchecked" ] || skip "all else passed, but not checked: $unchecked"
    exit 0
}
# The word size and byte order too: MIPS is one machine to readelf, in both sizes and orders.
bits=$(dpkg-architecture -f -t "$triplet" -qDEB_HOST_ARCH_BITS 2>/dev/null) ||
    fail "dpkg-architecture does not know the word size of $triplet"
endian=$(dpkg-architecture -f -t "$triplet" -qDEB_HOST_ARCH_ENDIAN 2>/dev/null) ||
    fail "dpkg-architecture does not know the byte order of $triplet"
echo "$elf" | grep -q "Class: *ELF$bits\$" ||
    fail "the program is not $bits-bit, as $architecture is: $(echo "$elf" | grep Class:)"
echo "$elf" | grep -q "Data: .*, $endian endian\$" ||
    fail "the program is not $endian-endian, as $architecture is: $(echo "$elf" | grep Data:)"
echo "the program is for $architecture:" \
    "$(echo "$elf" | sed -n 's/^ *Machine: *//p'), ELF$bits, $endian endian"

# Each file in KiB rounded up, and one KiB for each directory, the root among them.
counted=$(dpkg-deb -c "$deb" | awk '{ kib += /^d/ ? 1 : int(($3 + 1023) / 1024) } END { print kib }')
[ "$(field Installed-Size)" = "$counted" ] ||
    fail "Installed-Size is $(field Installed-Size), dpkg-gencontrol would count $counted"

# The dynamic build's .deb: a Depends, which lintian.sh checks against what the program
# needs, and no field that only a static program has.
dynamic=$(dynamic_build)
if [ -n "$dynamic" ]; then
    dynamic_deb=$(packages_of "$dynamic")/$DEB
    depends=$(dpkg-deb -f "$dynamic_deb" Depends) && static=$(dpkg-deb -f "$dynamic_deb" \
        Built-Using Static-Built-Using) || exit 1
    [ -n "$depends" ] || fail "the dynamic build's $DEB declares no Depends"
    [ -z "$static" ] || fail "the dynamic build's $DEB has fields of a static program: $static"
    echo "the dynamic build's $DEB depends on: $depends"
fi

[ "$(cache "$build" CHOOCHOO_LINK)" != dynamic ] || finish
need dpkg-query
# The source package and version of a library the compiler links in.
source_of() {
    # shellcheck disable=SC2046 # the flags, one word each
    file=$(readlink -f "$("$compiler" $(cache "$build" CMAKE_CXX_FLAGS) -print-file-name="$1")")
    package=$(dpkg-query -S "$file" | sed -n '1s/: .*//p')
    dpkg-query -W -f='${source:Package} (= ${source:Version})' "$package"
}
libc=$(source_of libc.a)
runtime=$(source_of "$(cache "$build" CHOOCHOO_CXX_LIBRARY).a")
[ "$(field Built-Using)" = "$libc" ] ||
    fail "Built-Using is '$(field Built-Using)', not the C library's sources, $libc"
for source in "$libc" "$runtime"; do
    case ", $(field Static-Built-Using), " in
    *", $source, "*) echo "Static-Built-Using names $source" ;;
    *) fail "Static-Built-Using, '$(field Static-Built-Using)', does not name $source" ;;
    esac
done
finish
