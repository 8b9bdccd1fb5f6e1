#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The .deb's fields are those Debian's tools would write (Built-Using and Static-Built-Using if
# static, Depends alone if dynamic); lintian finds nothing, not even info, so every override is
# used (unused-override is info) and undeclared-elf-prerequisites finds no Depends missing.
. "$(dirname "$0")/common.sh"
[ -n "$DEB" ] || skip "this target has no Debian package"
need dpkg-deb dpkg-architecture
build=$(packages_of a)
deb=$build/$DEB
field() {
    dpkg-deb -f "$deb" "$1"
}
unchecked=""

triplet=$("$CXX_COMMAND" -dumpmachine | sed 's/-\(pc\|unknown\)-/-/')
# -f, or a dpkg-buildpackage that started these tests answers with its own DEB_HOST_ARCH.
target=$(dpkg-architecture -f -t "$triplet" 2>/dev/null) ||
    fail "dpkg-architecture does not know $triplet"
host() {
    printf '%s\n' "$target" | sed -n "s/^DEB_HOST_$1=//p"
}
architecture=$(host ARCH)
[ "$(field Architecture)" = "$architecture" ] ||
    fail "$deb is for $(field Architecture), its target $triplet is $architecture"
case $DEB in *_"$architecture".deb) ;; *) fail "$DEB is not named for $architecture" ;; esac
program=$(program_in "$build")
# lintian's table of what file(1) prints for each architecture's programs, word size and byte
# order too, "name ~~regex" (binary-from-other-architecture reads it): one missing from it fails.
signatures=/usr/share/lintian/data/binaries/arch-regex
if [ -r "$signatures" ] && command -v file >/dev/null; then
    signature=$(sed -n "s/^$architecture *~~//p" "$signatures")
    [ -n "$signature" ] || fail "lintian's table has no architecture $architecture: $signatures"
    type=$(file -b "$program") || exit 1
    printf '%s\n' "$type" | grep -Pq -- "$signature" ||
        fail "the program is not for $architecture, shown by file(1) as /$signature/: $type"
    echo "the program is of $architecture's machine: $type"
else
    unchecked="the program's machine: lintian or file is not installed"
fi

counted=$(dpkg-deb -c "$deb" |
    awk '{ kib += /^d/ ? 1 : int(($3 + 1023) / 1024) } END { print kib }')
[ "$(field Installed-Size)" = "$counted" ] ||
    fail "Installed-Size is $(field Installed-Size), dpkg-gencontrol would count $counted"

dynamic=$(dynamic_build)
if [ -n "$dynamic" ]; then
    dynamic_deb=$(packages_of "$dynamic")/$DEB
    depends=$(dpkg-deb -f "$dynamic_deb" Depends) && static=$(dpkg-deb -f "$dynamic_deb" \
        Built-Using Static-Built-Using) || exit 1
    [ -n "$depends" ] || fail "the dynamic build's $DEB declares no Depends"
    [ -z "$static" ] || fail "the dynamic build's $DEB has fields of a static program: $static"
    echo "the dynamic build's $DEB depends on: $depends"
else
    echo "no dynamic build: this target is not this machine's"
fi

if [ "$(cache "$build" CHOOCHOO_LINK)" != dynamic ]; then
    need dpkg-query
    source_of() {
        # shellcheck disable=SC2046 # the flags, one word each
        file=$(readlink -f "$("$CXX_COMMAND" $(cache "$build" CMAKE_CXX_FLAGS) \
            -print-file-name="$1")")
        package=$(dpkg-query -S "$file" | sed -n '1s/: .*//p')
        dpkg-query -W -f='${source:Package} (= ${source:Version})' "$package"
    }
    libc=$(source_of libc.a)
    [ "$(field Built-Using)" = "$libc" ] ||
        fail "Built-Using is '$(field Built-Using)', not the C library's sources, $libc"
    for source in "$libc" "$(source_of "$(cache "$build" CHOOCHOO_CXX_LIBRARY).a")"; do
        case ", $(field Static-Built-Using), " in
        *", $source, "*) echo "Static-Built-Using names $source" ;;
        *) fail "Static-Built-Using, '$(field Static-Built-Using)', does not name $source" ;;
        esac
    done
fi

if command -v lintian >/dev/null; then
    for package in "$deb" ${dynamic:+"$dynamic_deb"}; do
        echo "lintian $package:"
        lintian --fail-on error,warning,info --display-info "$package" 2>&1 ||
            fail "lintian finds fault with $package (above)"
    done
else
    unchecked="${unchecked:+$unchecked; }lintian's verdict: lintian is not installed"
fi
[ -z "$unchecked" ] || skip "all else passed, but not checked: $unchecked"
