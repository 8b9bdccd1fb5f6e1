#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Every entry of every package, in both builds, is root's, dated by
# SOURCE_DATE_EPOCH or, without it, by the release day, with mode 0755 for a directory or
# the program and 0644 for any other file, whatever the umask of the build.
. "$(dirname "$0")/common.sh"
[ -z "$DEB" ] || need dpkg-deb
[ "$FORMAT" != zip ] || need unzip

# Lists a package's entries as "mode owner date time name", one a line.
entries() {
    case $1 in
    *.deb) dpkg-deb --fsys-tarfile "$1" | TZ=UTC0 tar -tv --full-time --numeric-owner ;;
    # A zip made with zip -X has no owner to show, and its times are as written, with no zone.
    *.zip) unzip -Z -T "$1" | awk '$1 ~ /^[-d]r/ { t = $7; print $1, "0/0", $4,
        substr(t, 1, 4) "-" substr(t, 5, 2) "-" substr(t, 7, 2),
        substr(t, 10, 2) ":" substr(t, 12, 2) ":" substr(t, 14, 2), $8 }' ;;
    *) TZ=UTC0 tar -tzv --full-time --numeric-owner -f "$1" ;;
    esac | awk '{ print $1, $2, $4 " " $5, $NF }'
}

status=0
for build in $builds; do
    day=$(TZ=UTC0 date -d "@$(epoch_of "$build")" '+%Y-%m-%d %H:%M:%S')
    for package in $(packages); do
        # Only the program is executable, but in the sources, whose modes are git's.
        case $package in
        choochoo-"$VERSION".tar.gz) program='.' ;;
        *) program='(^|/)choochoo([.]exe|[.]wasm)?$' ;;
        esac
        bad=$(entries "$(packages_of "$build")/$package" |
            awk -v day="$day" -v program="$program" '
                $2 != "0/0" || $3 " " $4 != day { print; next }
                $1 == "drwxr-xr-x" || $1 == "-rw-r--r--" { next }
                $1 == "-rwxr-xr-x" && $5 ~ program { next }
                { print }')
        if [ -n "$bad" ]; then
            echo "build $build, $package: entries not root's, not dated $day or of a wrong mode:"
            echo "$bad"
            status=1
        fi
    done
done
exit $status
