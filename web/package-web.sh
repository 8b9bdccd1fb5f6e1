#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
#
# Packs the web page's static site as ARCHIVE.tar.gz in BUILD, made as packaging/package.sh
# makes the other packages: the same bytes from the same sources, every entry root's, dated
# SOURCE_DATE_EPOCH, in name order, 0755 for directories and 0644 for files, gzip -9n.
#
# Settings, in the environment (web/CMakeLists.txt passes them):
#   BUILD SITE  the build tree and the site in it   ARCHIVE  the tarball's name and top directory
#   SOURCE_DATE_EPOCH  the date of every entry
set -eu
export LC_ALL=C SOURCE_DATE_EPOCH
umask 022

stage=$BUILD/web/package-stage
rm -rf "$stage"
mkdir -p "$stage"
cp -R "$SITE" "$stage/$ARCHIVE"
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
tar -C "$stage" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" -cf "$stage/$ARCHIVE.tar" "$ARCHIVE"
gzip -9n <"$stage/$ARCHIVE.tar" >"$BUILD/$ARCHIVE.tar.gz"
