#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The sources as a distribution gets them: the release's source tarball, copied beside them
# as Debian's upstream tarball and unpacked, with debian/ from beside this script; its
# changelog takes the project's version and the release's date, and its copyright file and
# Description are the project's own .deb's, so that the project says each in one place. The
# distribution test and the archive checks both make their sources so.
# Usage: debian-tree.sh TARBALL DEB VERSION DIRECTORY, which makes DIRECTORY/choochoo-VERSION.
set -eu
tarball=$1 deb=$2 version=$3 dir=$4
here=$(cd "$(dirname "$0")" && pwd)

mkdir -p "$dir"
cp "$tarball" "$dir/choochoo_$version.orig.tar.gz"
tar -xzf "$tarball" -C "$dir"
tree=$dir/choochoo-$version
cp -R "$here/debian" "$tree/debian"
rm "$tree/debian/changelog.in" "$tree/debian/control.in"
# The distribution packages the release on its day: its entry is dated as the release's
# latest entry in the .deb's changelog, which dates the distribution's build in turn.
dpkg-deb --fsys-tarfile "$deb" >"$dir/deb.tar"
tar -xOf "$dir/deb.tar" ./usr/share/doc/choochoo/changelog.gz >"$dir/changelog.gz"
tar -xOf "$dir/deb.tar" ./usr/share/doc/choochoo/copyright >"$tree/debian/copyright"
gzip -dc "$dir/changelog.gz" >"$dir/changelog"
date=$(dpkg-parsechangelog -l "$dir/changelog" -SDate)
rm "$dir/deb.tar" "$dir/changelog.gz" "$dir/changelog"
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$date/" "$here/debian/changelog.in" >"$tree/debian/changelog"
description=$(dpkg-deb --field "$deb" Description)
cp "$here/debian/control.in" "$tree/debian/control"
printf 'Description: %s\n' "$description" >>"$tree/debian/control"
