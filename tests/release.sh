#!/bin/sh
# SPDX-License-Identifier: MIT
# The release, made the way a packager makes it and checked one property at a time.
# Usage: release.sh CHECK WORK SOURCE VERSION GOLDEN CMAKE CXX
#   build         builds the default configuration twice, from SOURCE and from its source
#                 tarball unpacked at another path, and makes the packages of each in WORK
#   reproducible  the two builds' packages are byte for byte the same
#   layout        each package holds the files it should, and its program prints GOLDEN
#   lintian       lintian finds no error or warning in the .deb, and the override is used
#   hardening     the default binary is a static PIE with RELRO and a non-executable stack
#   source        the source tarball holds exactly the files that git tracks
check=$1 work=$2 source=$3 version=$4 golden=$5 cmake=$6 cxx=$7

# Not the release day: the man page and the changelog must take their date from here.
SOURCE_DATE_EPOCH=1700000000 && export SOURCE_DATE_EPOCH
epoch_date=2023-11-14

a=$work/a-build
b=$work/b-build

skip() {
    echo "skipped: $*"
    exit 77
}

fail() {
    echo "$*"
    exit 1
}

need() {
    for tool; do
        command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
}

# Configures, builds and packages the default configuration of a source tree.
make_release() {
    log=$2.log
    {
        "$cmake" -S "$1" -B "$2" -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER="$cxx" &&
            "$cmake" --build "$2" --target all package package_source
    } >"$log" 2>&1 || {
        cat "$log"
        fail "building the release from $1 failed"
    }
}

# Fails unless the gzip file has no name and no timestamp and was compressed with -9.
check_gzip_n() {
    set -- "$1" $(od -An -tu1 -N9 "$1")
    [ "$5$6$7$8$9" = "00000" ] || fail "$1 carries a name or a timestamp: not gzip -n"
    [ "${10}" = 2 ] || fail "$1 is not compressed with gzip -9"
}

check_stripped() {
    if readelf -S "$1" | grep -q '\.symtab'; then
        fail "$1 is not stripped"
    fi
}

# Fails unless the man page carries VERSION and the date of SOURCE_DATE_EPOCH.
check_man_page() {
    gzip -dc "$1" | grep -q "^\.TH CHOOCHOO 1 $epoch_date \"choochoo $version\"" ||
        fail "$1 does not carry version $version and date $epoch_date"
}

case $check in
build)
    rm -rf "$work" && mkdir -p "$work" || exit 1
    make_release "$source" "$a"
    mkdir -p "$work/b/another/path" &&
        tar -xzf "$a/choochoo-$version.tar.gz" -C "$work/b/another/path" || exit 1
    make_release "$work/b/another/path/choochoo-$version" "$b"
    ;;

reproducible)
    status=0
    for package in "$a"/choochoo[-_]"$version"*; do
        cmp "$package" "$b/${package##*/}" || status=1
    done
    exit $status
    ;;

layout)
    need dpkg-deb readelf
    arch=$(uname -m)
    tarball=$a/choochoo-$version-Linux-$arch.tar.gz
    deb=$(ls "$a"/choochoo_"$version"_*.deb) || fail "no Debian package of version $version"

    listing=$(tar -tzf "$tarball" | grep -v '/$' | LC_ALL=C sort) || exit 1
    top=choochoo-$version-Linux-$arch
    [ "$listing" = "$top/bin/choochoo
$top/share/doc/choochoo/LICENSE
$top/share/doc/choochoo/README.md
$top/share/man/man1/choochoo.1.gz" ] || fail "unexpected files in $tarball:
$listing"

    listing=$(dpkg-deb -c "$deb" | awk '!/\/$/ { print $NF }' | LC_ALL=C sort) || exit 1
    [ "$listing" = "./usr/bin/choochoo
./usr/share/doc/choochoo/changelog.gz
./usr/share/doc/choochoo/copyright
./usr/share/lintian/overrides/choochoo
./usr/share/man/man1/choochoo.1.gz" ] || fail "unexpected files in $deb:
$listing"
    [ "$(dpkg-deb -f "$deb" Package Version)" = "Package: choochoo
Version: $version" ] || fail "$deb is not choochoo $version"

    rm -rf "$work/unpacked" && mkdir -p "$work/unpacked/deb" || exit 1
    tar -xzf "$tarball" -C "$work/unpacked" && dpkg-deb -x "$deb" "$work/unpacked/deb" || exit 1
    for root in "$work/unpacked/$top" "$work/unpacked/deb/usr"; do
        "$root/bin/choochoo" | cmp - "$golden" || fail "$root/bin/choochoo: not the golden trace"
        check_stripped "$root/bin/choochoo"
        check_gzip_n "$root/share/man/man1/choochoo.1.gz"
        check_man_page "$root/share/man/man1/choochoo.1.gz"
    done
    changelog=$work/unpacked/deb/usr/share/doc/choochoo/changelog.gz
    check_gzip_n "$changelog"
    gzip -dc "$changelog" | head -n 1 | grep -q "^choochoo ($version) " ||
        fail "the changelog's latest entry is not version $version"
    ;;

lintian)
    need lintian
    deb=$(ls "$a"/choochoo_"$version"_*.deb) || fail "no Debian package of version $version"
    report=$(lintian --fail-on error,warning "$deb" 2>&1)
    status=$?
    printf '%s\n' "$report"
    case $report in
    *unused-override* | *mismatched-override*) fail "the lintian override no longer applies" ;;
    esac
    exit $status
    ;;

hardening)
    need readelf
    link=$(sed -n 's/^CHOOCHOO_LINK:INTERNAL=//p' "$a/CMakeCache.txt")
    [ "$link" = static-pie ] || skip "the toolchain cannot link a static PIE here (linked: $link)"
    program=$a/choochoo
    readelf -h "$program" | grep -q 'Type: *DYN' || fail "$program is not position-independent"
    segments=$(readelf -lW "$program") || exit 1
    case $segments in *INTERP*) fail "$program has a program interpreter: not static" ;; esac
    case $segments in *GNU_RELRO*) ;; *) fail "$program has no GNU_RELRO segment" ;; esac
    printf '%s\n' "$segments" | grep -q 'GNU_STACK.* RW  ' ||
        fail "$program does not have a non-executable stack"
    ;;

source)
    need git
    git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1 || skip "$source is not a git checkout"
    listed=$work/listed tracked=$work/tracked ignored=$work/ignored
    tar -tzf "$a/choochoo-$version.tar.gz" | grep -v '/$' | sed "s|^choochoo-$version/||" |
        LC_ALL=C sort >"$listed" || exit 1
    git -C "$source" ls-files | LC_ALL=C sort >"$tracked"
    git -C "$source" ls-files --others --ignored --exclude-standard | LC_ALL=C sort >"$ignored"
    missing=$(LC_ALL=C comm -23 "$tracked" "$listed")
    extra=$(LC_ALL=C comm -12 "$ignored" "$listed")
    [ -z "$missing" ] || fail "tracked files missing from the source tarball: $missing"
    [ -z "$extra" ] || fail "ignored files in the source tarball: $extra"
    ! grep -q '^\.git/' "$listed" || fail "the source tarball holds the repository"
    ;;

*)
    fail "release.sh: unknown check: $check"
    ;;
esac
