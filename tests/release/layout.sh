#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Each package holds the files it should and nothing else; its program is stripped, holds the
# C++ runtime the toolchain asks for and prints the golden trace; its man page and changelog
# are gzip -9n and carry the version, and the man page the date of SOURCE_DATE_EPOCH.
. "$(dirname "$0")/common.sh"
packages=$(packages_of a)
unpacked=$TMPDIR/unpacked
rm -rf "$unpacked" && mkdir -p "$unpacked" || exit 1

# Fails unless the gzip file has no name and no timestamp and was compressed with -9.
check_gzip_n() {
    # shellcheck disable=SC2046 # one word for each of the header's first nine bytes
    set -- "$1" $(od -An -tu1 -N9 "$1")
    [ "$5$6$7$8$9" = "00000" ] || fail "$1 carries a name or a timestamp: not gzip -n"
    [ "${10}" = 2 ] || fail "$1 is not compressed with gzip -9"
}

# libc++ names its types in std::__1 (std::__2 in its ABI version 2); libstdc++ does not.
runtime=$(cache "$packages" CHOOCHOO_CXX_LIBRARY)

check_program() {
    # Its output and its exit status, each checked.
    ${RUN:+"$RUN"} "$1" >"$unpacked/output"
    code=$?
    [ "$code" = 0 ] || fail "$1 exited with status $code"
    cmp "$unpacked/output" "$GOLDEN" || fail "$1: not the golden trace"
    # A stripped WebAssembly module keeps no type names; the build's copy names its functions.
    case $1 in
    *.wasm) libcxx_types=$(grep -c 'NSt3__[0-9]' "$(program_in "$packages")") ;;
    *) libcxx_types=$(grep -c 'NSt3__[0-9]' "$1") ;;
    esac
    case $runtime:$libcxx_types in
    libc++:0) fail "$1 does not hold libc++, which the toolchain asks for" ;;
    libstdc++:[1-9]*) fail "$1 holds libc++, not libstdc++" ;;
    esac
    case $FORMAT:$1 in
    zip:*) symbols=$("$OBJDUMP" -t "$1" | grep -v 'no symbols' | grep -c '^\[') ;;
    # A module's function names are its custom section "name".
    *.wasm) symbols=$("$OBJDUMP" -h "$1" | grep -cE '^ *[0-9]+ (name|\.debug_[a-z_]+) ') ;;
    *) need readelf && symbols=$(readelf -S "$1" | grep -c '\.symtab') ;;
    esac
    [ "$symbols" = 0 ] || fail "$1 is not stripped"
}

check_man_page() {
    check_gzip_n "$1"
    gzip -dc "$1" | grep -q "^\.TH CHOOCHOO 1 $epoch_date \"choochoo $VERSION\"" ||
        fail "$1 does not carry version $VERSION and date $epoch_date"
}

# Fails unless the archive lists exactly the files given after it, in any order.
check_files() {
    archive=$1
    shift
    case $archive in
    *.deb) listed=$(dpkg-deb -c "$archive" | awk '!/\/$/ { print $NF }') ;;
    *.zip) listed=$(unzip -Z1 "$archive" | grep -v '/$') ;;
    *) listed=$(tar -tzf "$archive" | grep -v '/$') ;;
    esac
    listed=$(printf '%s\n' "$listed" | LC_ALL=C sort)
    expected=$(printf '%s\n' "$@" | LC_ALL=C sort)
    [ "$listed" = "$expected" ] || fail "$archive holds:
$listed
but should hold:
$expected"
}

# The web page's static site: the page, its library's licence texts, the module
# as the page loads it, and the licence.
if [ -n "${WEB_ARCHIVE:-}" ]; then
    web=$WEB_ARCHIVE shim=$WEB_ARCHIVE/lib/browser_wasi_shim
    check_files "$packages/$web.tar.gz" "$web/index.html" "$web/main.js" "$web/style.css" \
        "$web/favicon.svg" "$web/choochoo.wasm" "$web/LICENSE" "$shim/LICENSE-MIT" \
        "$shim/LICENSE-APACHE"
    tar -xzf "$packages/$web.tar.gz" -C "$unpacked" || exit 1
    check_program "$unpacked/$web/choochoo.wasm"
fi

top=$ARCHIVE
case $PROGRAM in *.exe | *.wasm)
    # A Windows program keeps its documents beside it, and has no manual page; so does a
    # WebAssembly module, which runs under a runtime on any system.
    if [ "$FORMAT" = zip ]; then
        need unzip
        archive=$packages/$ARCHIVE.zip
    else
        archive=$packages/$ARCHIVE.tar.gz
    fi
    check_files "$archive" "$top/$PROGRAM" "$top/LICENSE" "$top/README.md"
    case $archive in
    *.zip) unzip -q "$archive" -d "$unpacked" ;;
    *) tar -xzf "$archive" -C "$unpacked" ;;
    esac || exit 1
    check_program "$unpacked/$top/$PROGRAM"
    exit 0
    ;;
esac
check_files "$packages/$ARCHIVE.tar.gz" "$top/bin/choochoo" "$top/share/doc/choochoo/LICENSE" \
    "$top/share/doc/choochoo/README.md" "$top/share/man/man1/choochoo.1.gz"
tar -xzf "$packages/$ARCHIVE.tar.gz" -C "$unpacked" || exit 1
check_program "$unpacked/$top/bin/choochoo"
check_man_page "$unpacked/$top/share/man/man1/choochoo.1.gz"

[ -n "$DEB" ] || exit 0
need dpkg-deb
deb=$packages/$DEB
check_files "$deb" ./usr/bin/choochoo ./usr/share/doc/choochoo/changelog.gz \
    ./usr/share/doc/choochoo/copyright ./usr/share/lintian/overrides/choochoo \
    ./usr/share/man/man1/choochoo.1.gz
dpkg-deb -x "$deb" "$unpacked/deb" || exit 1
check_program "$unpacked/deb/usr/bin/choochoo"
check_man_page "$unpacked/deb/usr/share/man/man1/choochoo.1.gz"
changelog=$unpacked/deb/usr/share/doc/choochoo/changelog.gz
check_gzip_n "$changelog"
gzip -dc "$changelog" | head -n 1 | grep -q "^choochoo ($VERSION) " ||
    fail "the changelog's latest entry is not version $VERSION"

# The dynamic build's .deb: the same files, less the lintian override that only a static
# program needs.
[ -n "$(dynamic_build)" ] || exit 0
packages=$(packages_of d)
deb=$packages/$DEB
check_files "$deb" ./usr/bin/choochoo ./usr/share/doc/choochoo/changelog.gz \
    ./usr/share/doc/choochoo/copyright ./usr/share/man/man1/choochoo.1.gz
dpkg-deb -x "$deb" "$unpacked/dynamic" || exit 1
check_program "$unpacked/dynamic/usr/bin/choochoo"
