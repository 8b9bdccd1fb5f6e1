#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
#
# Makes choochoo's packages from a build tree: the same bytes from the same sources, whatever
# the build path, file system, directory order, umask, time zone, locale, user or clock.
# Every entry is root's, dated SOURCE_DATE_EPOCH, in name order, with mode 0755 (directories
# and programs) or 0644 (everything else).
#
# Usage: package.sh binary   the binary archive (a tarball, or a zip on Windows) and, where
#                            DEB is set, the Debian package
#        package.sh source   the source tarball: in a git checkout the files that git tracks,
#                            elsewhere the tree as it stands, less its build trees
# Settings, in the environment (packaging/Packaging.cmake passes them):
#   CMAKE BUILD CONFIG SOURCE SOURCE_DATE_EPOCH STRIP  the tools, trees and date
#   ARCHIVE FORMAT  the binary archive's name (its top directory) and tgz or zip
#   DEB CONTROL     the Debian package's file name and its control file, without Installed-Size
#   SOURCE_ARCHIVE  the source tarball's name (its top directory)
set -eu
export LC_ALL=C SOURCE_DATE_EPOCH
umask 022

stage=$BUILD/package-stage
rm -rf "$stage"
mkdir -p "$stage"

# The modes, times and owner of a staged tree, whatever the umask and the clock.
normalise() {
    find "$1" -type d -exec chmod 0755 {} +
    find "$1" -type f -perm -u=x -exec chmod 0755 {} +
    find "$1" -type f ! -perm -u=x -exec chmod 0644 {} +
    find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# tar.gz of DIR's entry NAME, as gzip -9n: no name and no time in the gzip header.
tarball() {
    tar -C "$1" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
        --mtime="@$SOURCE_DATE_EPOCH" -cf - "$2" | gzip -9n >"$BUILD/$2.tar.gz"
}

# Installs COMPONENTS of the build tree under PREFIX, below the staging root ROOT.
install_into() {
    root=$1 prefix=$2
    shift 2
    for component; do
        DESTDIR=$root "$CMAKE" --install "$BUILD" --config "$CONFIG" --prefix "$prefix" \
            --component "$component" >/dev/null
    done
}

# Strips every program under DIR as dh_strip does: no symbols, no .comment, no .note.
strip_programs() {
    find "$1" -type f -perm -u=x -exec "$STRIP" --remove-section=.comment \
        --remove-section=.note {} \;
}

# The way dpkg-gencontrol counts Installed-Size: each file in KiB rounded up, one for each
# directory. Unlike blocks on a disk, that does not change with the file system.
installed_size() {
    find "$1" \( -type f -o -type l \) -printf '%s\n' -o -printf '1024\n' |
        awk '{ kib += int(($1 + 1023) / 1024) } END { print kib }'
}

binary_package() {
    install_into "$stage/archive" "/$ARCHIVE" program doc
    strip_programs "$stage/archive"
    normalise "$stage/archive"
    if [ "$FORMAT" = zip ]; then
        rm -f "$BUILD/$ARCHIVE.zip"
        (cd "$stage/archive" && find "$ARCHIVE" -type f | sort |
            TZ=UTC0 zip -X -D -q "$BUILD/$ARCHIVE.zip" -@)
    else
        tarball "$stage/archive" "$ARCHIVE"
    fi

    [ -n "${DEB:-}" ] || return 0
    deb=$stage/deb
    install_into "$deb" /usr program debian
    strip_programs "$deb"
    size=$(installed_size "$deb")
    mkdir "$deb/DEBIAN"
    sed "/^Maintainer:/a\\
Installed-Size: $size" "$CONTROL" >"$deb/DEBIAN/control"
    (cd "$deb" && find usr -type f | sort | xargs md5sum) >"$deb/DEBIAN/md5sums"
    normalise "$deb"
    # One compressor thread: xz's output depends on how many it is given.
    dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "$deb" "$BUILD/$DEB" >/dev/null
}

source_package() {
    tree=$stage/source/$SOURCE_ARCHIVE
    list=$stage/source-files
    mkdir -p "$tree"
    if [ -e "$SOURCE/.git" ]; then
        git -c safe.directory="$SOURCE" -C "$SOURCE" ls-files -z >"$list"
    else
        # A tree unpacked from a source tarball: everything but the build trees in it.
        (cd "$SOURCE" && find . -type d -exec test -e '{}/CMakeCache.txt' ';' -prune -o \
            -type f -print0) >"$list"
    fi
    tar -C "$SOURCE" --null --no-recursion -T "$list" -cf - | tar -C "$tree" -xf -
    normalise "$stage/source"
    tarball "$stage/source" "$SOURCE_ARCHIVE"
}

case ${1:-} in
binary | source) "$1_package" ;;
*)
    echo "package.sh: usage: package.sh binary|source" >&2
    exit 2
    ;;
esac
