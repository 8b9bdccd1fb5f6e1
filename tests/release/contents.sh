#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Every package of every build holds exactly its files, root's, dated by SOURCE_DATE_EPOCH or
# the release day, mode 0755 or 0644 (git's in the source tarball; the web page's module is
# loaded, not run: 0644). In builds a and d the program is stripped, holds the C++ runtime
# asked for and prints the golden trace; the man page and changelog are gzip -9n, versioned.
. "$(dirname "$0")/common.sh"
[ -z "$DEB" ] || need dpkg-deb
[ "$FORMAT" != zip ] || need unzip
tree=$WORK/a/choochoo source=choochoo-$VERSION.tar.gz unchecked=""
if [ ! -d "$tree/.git" ]; then
    unchecked="the source tarball's files: the sources under test are not a git checkout"
elif [ ! -f "$tree/notes.txt" ] || [ ! -f "$(packages_of a)/CMakeCache.txt" ]; then
    fail "the checkout lacks its ignored file or its build directory"
fi

# "mode name" of each file that package $1 of build $2 should hold.
expected() {
    top=$ARCHIVE doc=./usr/share/doc/choochoo web=${WEB_ARCHIVE:-}
    case $1 in
    "$source")
        if [ -n "$unchecked" ]; then
            grep -v '^entry: ' "$TMPDIR/listed"
        else
            git -C "$tree" ls-files -s >"$TMPDIR/index" &&
                awk -v top="choochoo-$VERSION/" '{ print substr($1, 4), top $4 }' "$TMPDIR/index"
        fi ;;
    "$DEB")
        echo "755 ./usr/bin/choochoo"
        printf '644 %s\n' "$doc/changelog.gz" "$doc/copyright" ./usr/share/man/man1/choochoo.1.gz
        [ "$2" = d ] || echo "644 ./usr/share/lintian/overrides/choochoo" ;;
    "$web.tar.gz")
        printf '644 %s\n' "$web/index.html" "$web/main.js" "$web/style.css" "$web/favicon.svg" \
            "$web/choochoo.wasm" "$web/LICENSE" "$web/lib/browser_wasi_shim/LICENSE-MIT" \
            "$web/lib/browser_wasi_shim/LICENSE-APACHE" ;;
    *)
        case $PROGRAM in
        *.exe | *.wasm)
            echo "755 $top/$PROGRAM"
            printf '644 %s\n' "$top/LICENSE" "$top/README.md" ;;
        *)
            echo "755 $top/bin/choochoo"
            printf '644 %s\n' "$top/share/man/man1/choochoo.1.gz" \
                "$top/share/doc/choochoo/LICENSE" "$top/share/doc/choochoo/README.md" ;;
        esac ;;
    esac
}

# Unpacks package $1 into directory $2, listing its entries as tar -tv does, "mode owner size
# date time name", in UTC.
unpack() {
    mkdir -p "$2" && case $1 in
    *.deb) dpkg-deb --fsys-tarfile "$1" >"$TMPDIR/data.tar" && unpack "$TMPDIR/data.tar" "$2" ;;
    # zip -X keeps no owner, and its times have no zone.
    *.zip) unzip -q "$1" -d "$2" && unzip -Z -T "$1" >"$TMPDIR/zip.list" &&
        awk '$1 ~ /^[-d]r/ { t = $7; print $1, "0/0", $4,
        substr(t, 1, 4) "-" substr(t, 5, 2) "-" substr(t, 7, 2),
        substr(t, 10, 2) ":" substr(t, 12, 2) ":" substr(t, 14, 2), $8 }' "$TMPDIR/zip.list" ;;
    *) TZ=UTC0 tar -xvv --full-time --numeric-owner -f "$1" -C "$2" ;;
    esac
}

check_gzip_n() {
    # shellcheck disable=SC2046 # the header's first nine bytes, a word each
    set -- "$1" $(od -An -tu1 -N9 "$1")
    [ "$5$6$7$8$9" = "00000" ] || fail "$1 carries a name or a timestamp: not gzip -n"
    [ "${10}" = 2 ] || fail "$1 is not compressed with gzip -9"
}

check_program() {
    ${RUN:+"$RUN"} "$1" >"$TMPDIR/output"
    code=$?
    [ "$code" = 0 ] || fail "$1 exited with status $code"
    cmp "$TMPDIR/output" "$GOLDEN" || fail "$1: not the golden trace"
    # libc++'s types are in std::__1 (std::__2 in ABI 2), libstdc++'s not; a stripped module
    # keeps no type names, the build's copy does.
    case $1 in
    *.wasm) libcxx_types=$(grep -c 'NSt3__[0-9]' "$(program_in "$(packages_of "$build")")") ;;
    *) libcxx_types=$(grep -c 'NSt3__[0-9]' "$1") ;;
    esac
    case $(cache "$(packages_of "$build")" CHOOCHOO_CXX_LIBRARY):$libcxx_types in
    libc++:0) fail "$1 does not hold libc++, which the toolchain asks for" ;;
    libstdc++:[1-9]*) fail "$1 holds libc++, not libstdc++" ;;
    esac
    case $FORMAT:$1 in
    zip:*) symbols=$("$OBJDUMP" -t "$1" | grep -v 'no symbols' | grep -c '^\[') ;;
    # A module's symbols are its custom section "name".
    *.wasm) symbols=$("$OBJDUMP" -h "$1" | grep -cE '^ *[0-9]+ (name|\.debug_[a-z_]+) ') ;;
    *) need readelf && symbols=$(readelf -S "$1" | grep -c '\.symtab') ;;
    esac
    [ "$symbols" = 0 ] || fail "$1 is not stripped"
}

status=0
for build in a c $(dynamic_build); do
    dated=$epoch
    [ "$build" != c ] || dated=$RELEASE_EPOCH
    day=$(TZ=UTC0 date -d "@$dated" '+%Y-%m-%d %H:%M:%S')
    for package in $(packages); do
        file=$(packages_of "$build")/$package unpacked=$TMPDIR/$build/$package
        unpack "$file" "$unpacked" >"$TMPDIR/listing" || fail "cannot unpack $file"
        awk -v day="$day" '$2 != "0/0" || $4 " " $5 != day ||
            $1 !~ /^(drwxr-xr-x|-rwxr-xr-x|-rw-r--r--)$/ { print "entry: " $0; next }
            $1 ~ /^-/ { print ($1 ~ /x/ ? 755 : 644), $6 }' "$TMPDIR/listing" >"$TMPDIR/listed" &&
            expected "$package" "$build" >"$TMPDIR/expected" &&
            LC_ALL=C sort -k 2 -o "$TMPDIR/listed" "$TMPDIR/listed" &&
            LC_ALL=C sort -k 2 -o "$TMPDIR/expected" "$TMPDIR/expected" || exit 1
        diff "$TMPDIR/expected" "$TMPDIR/listed" >"$TMPDIR/diff" || {
            echo "build $build, $package holds (>) other than it should (<); an entry not" \
                "root's, not dated $day or of another mode, whole:"
            cat "$TMPDIR/diff"
            status=1
            continue
        }
        echo "build $build, $package: its files, their modes, owner and date as they should be"
        case $build:$package in c:* | *:"$source") continue ;; esac
        for entry in $(tr ' ' : <"$TMPDIR/expected"); do
            path=$unpacked/${entry#*:}
            case $entry in
            755:* | *.wasm) check_program "$path" ;;
            *.1.gz)
                check_gzip_n "$path"
                gzip -dc "$path" | grep -q "^\.TH CHOOCHOO 1 $epoch_date \"choochoo $VERSION\"" ||
                    fail "$path does not carry version $VERSION and date $epoch_date"
                ;;
            */changelog.gz)
                check_gzip_n "$path"
                gzip -dc "$path" | head -n 1 | grep -q "^choochoo ($VERSION) " ||
                    fail "the changelog's latest entry in $path is not version $VERSION"
                ;;
            esac
        done
    done
done
[ $status = 0 ] || exit 1
[ -z "$unchecked" ] || skip "all else passed, but not checked: $unchecked"
