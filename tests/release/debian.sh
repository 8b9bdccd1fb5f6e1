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
cache() {
    sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}
field() {
    dpkg-deb -f "$deb" "$1"
}
compiler=$CXX_COMMAND

triplet=$("$compiler" -dumpmachine | sed 's/-\(pc\|unknown\)-/-/')
architecture=$(dpkg-architecture -t "$triplet" -qDEB_HOST_ARCH 2>/dev/null) ||
    fail "dpkg-architecture does not know $triplet"
[ "$(field Architecture)" = "$architecture" ] ||
    fail "$deb is for $(field Architecture), its target $triplet is $architecture"
case $DEB in *_"$architecture".deb) ;; *) fail "$DEB is not named for $architecture" ;; esac
case $architecture in
amd64) machine='X86-64' ;;
i386) machine='80386' ;;
arm64) machine='AArch64' ;;
armhf | armel) machine='ARM$' ;;
riscv64) machine='RISC-V' ;;
s390x) machine='S/390' ;;
mips64el | mipsel) machine='MIPS R3000$' ;;
ppc64el) machine='PowerPC64$' ;;
powerpc) machine='PowerPC$' ;;
*) machine=. ;;
esac
elf=$(readelf -h "$(program_in "$build")") || exit 1
echo "$elf" | grep -q "Machine:.*$machine" ||
    fail "the program is not for $architecture: $(echo "$elf" | grep Machine:)"
# The word size and byte order too: MIPS is one machine to readelf, in both sizes and orders.
bits=$(dpkg-architecture -t "$triplet" -qDEB_HOST_ARCH_BITS 2>/dev/null) ||
    fail "dpkg-architecture does not know the word size of $triplet"
endian=$(dpkg-architecture -t "$triplet" -qDEB_HOST_ARCH_ENDIAN 2>/dev/null) ||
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

[ "$(cache CHOOCHOO_LINK)" != dynamic ] || exit 0
need dpkg-query
# The source package and version of a library the compiler links in.
source_of() {
    # shellcheck disable=SC2046 # the flags, one word each
    file=$(readlink -f "$("$compiler" $(cache CMAKE_CXX_FLAGS) -print-file-name="$1")")
    package=$(dpkg-query -S "$file" | sed -n '1s/: .*//p')
    dpkg-query -W -f='${source:Package} (= ${source:Version})' "$package"
}
libc=$(source_of libc.a)
case $(cache CMAKE_CXX_FLAGS) in
*-stdlib=libc++*) runtime=$(source_of libc++.a) ;;
*) runtime=$(source_of libstdc++.a) ;;
esac
[ "$(field Built-Using)" = "$libc" ] ||
    fail "Built-Using is '$(field Built-Using)', not the C library's sources, $libc"
for source in "$libc" "$runtime"; do
    case ", $(field Static-Built-Using), " in
    *", $source, "*) echo "Static-Built-Using names $source" ;;
    *) fail "Static-Built-Using, '$(field Static-Built-Using)', does not name $source" ;;
    esac
done
