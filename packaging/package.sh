#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Makes choochoo's packages from a build tree, the same bytes whatever the build path, file
# system, directory order, umask, time zone, locale, user or clock: every entry root's, dated
# SOURCE_DATE_EPOCH, mode 0755 (directories and programs) or 0644.
# Usage: package.sh binary|source|web, with Packaging.cmake's settings in the environment
# (web/CMakeLists.txt's for the WASI module's web page).
# No pipelines: sh has no pipefail, so each step writes a file and set -e checks its status.
set -eu
export LC_ALL=C SOURCE_DATE_EPOCH
here=$(cd "$(dirname "$0")" && pwd)
umask 022
# One staging directory for each kind, so that they can be made at once.
stage=$BUILD/CMakeFiles/package-$1
rm -rf "$stage"
mkdir -p "$stage"

die() {
    echo "package.sh: $*" >&2
    exit 1
}

normalise() {
    find "$1" -type d -exec chmod 0755 {} +
    find "$1" -type f -perm -u=x -exec chmod 0755 {} +
    find "$1" -type f ! -perm -u=x -exec chmod 0644 {} +
    find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# DIR's entry NAME as BUILD/NAME.tar.gz: root's, in name order, gzip -9n (no name, no time).
tarball() {
    tar -C "$1" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner -I 'gzip -9n' \
        -cf "$stage/$2.tar.gz" "$2"
    mv "$stage/$2.tar.gz" "$BUILD"
}

# Installs the COMPONENTS (one word) of the build tree under PREFIX, below the root ROOT.
install_into() {
    for component in $3; do
        DESTDIR=$1 "$CMAKE" --install "$BUILD" --config "$CONFIG" --prefix "$2" \
            --component "$component" >/dev/null
    done
}

# The .deb's control files as debhelper makes them: dpkg-gencontrol's control (Installed-Size
# as it counts it, Depends by dpkg-shlibdeps, Built-Using the C library's sources and
# Static-Built-Using all the link took in), the md5sums, and the lintian overrides that apply.
debian_control() {
    export DEB_HOST_ARCH="$DEB_ARCH"
    libc=$(sh "$here/link-sources.sh" "$LINK_DEPENDENCIES" --libc)
    static=$(sh "$here/link-sources.sh" "$LINK_DEPENDENCIES")
    if [ "$LINK" != dynamic ]; then
        drop=shared-library-lacks-prerequisites
        [ "$LINK" != static-pie ] || drop=statically-linked-binary
        [ -n "$static" ] || drop="$drop|unknown-field"
        mkdir -p "$deb/usr/share/lintian/overrides"
        grep -Ev "^choochoo: ($drop) " "$here/lintian-overrides.in" \
            >"$deb/usr/share/lintian/overrides/choochoo"
    fi
    cp "$CONTROL" "$stage/debian/control"
    # dpkg-shlibdeps finds the package's root by its DEBIAN/, which Installed-Size counts not.
    if [ "$LINK" = dynamic ]; then
        mkdir "$deb/DEBIAN"
        (cd "$stage" && dpkg-shlibdeps -edebian/choochoo/usr/bin/choochoo)
        rmdir "$deb/DEBIAN"
    fi
    (cd "$stage" && dpkg-gencontrol -O -l"$CHANGELOG" -Pdebian/choochoo -Vshlibs:Depends= \
        -Vchoochoo:Built-Using="$libc" -Vchoochoo:Static-Built-Using="$static") >"$stage/control"
    mkdir "$deb/DEBIAN"
    mv "$stage/control" "$deb/DEBIAN"
    (cd "$deb" && find usr -type f -exec md5sum {} +) >"$stage/md5sums"
    sort -k 2 -o "$deb/DEBIAN/md5sums" "$stage/md5sums"
}

binary_package() {
    [ -z "$REFUSE" ] || die "$REFUSE"
    [ "$CONFIG" = "$PACKAGED" ] || die "$CONFIG is not packaged, as its packages would bear" \
        "the names of $PACKAGED's, which this tree packages: cmake --build $BUILD --config" \
        "$PACKAGED --target package"
    one_source
    deb=$stage/debian/choochoo
    [ -z "$FORMAT" ] || install_into "$stage/archive" "/$ARCHIVE" "program doc"
    [ -z "$DEB" ] || install_into "$deb" /usr "program debian"
    # Every program stripped as dh_strip strips it: no symbols, no .comment, no .note.
    find "$stage" -type f -perm -u=x -exec "$STRIP" --remove-section=.comment \
        --remove-section=.note {} \;
    [ -z "$DEB" ] || debian_control
    normalise "$stage"
    if [ "$FORMAT" = zip ]; then
        (cd "$stage/archive" && find "$ARCHIVE" -type f) >"$stage/archived"
        sort -o "$stage/archived" "$stage/archived"
        (cd "$stage/archive" && TZ=UTC0 zip -X -D -q "$stage/$ARCHIVE.zip" -@) <"$stage/archived"
        mv "$stage/$ARCHIVE.zip" "$BUILD"
    elif [ -n "$FORMAT" ]; then
        tarball "$stage/archive" "$ARCHIVE"
    fi
    # One compressor thread: xz's output depends on how many it is given.
    [ -z "$DEB" ] ||
        dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "$deb" "$BUILD/$DEB" >/dev/null
    [ -n "$FORMAT$DEB" ] || echo "package.sh: no binary package can be made here, as configure said"
}

# In a git checkout every package is made only from a work tree that is its last commit, which
# the source tarball holds, or fails naming what differs; build trees (holding a CMakeCache.txt,
# or CMakeFiles/ before their first cache) are not sources. git runs with no configuration but
# this: a user's or the system's could sign, re-encode or filter what is archived.
one_source() {
    export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_COUNT=3 \
        GIT_CONFIG_KEY_0=safe.directory GIT_CONFIG_VALUE_0="$SOURCE" \
        GIT_CONFIG_KEY_1=tar.umask GIT_CONFIG_VALUE_1=0022 \
        GIT_CONFIG_KEY_2=tar.tar.gz.command GIT_CONFIG_VALUE_2="gzip -cn"
    (cd "$SOURCE" && find . -path ./.git -prune -o -type d \( -exec test -e '{}/CMakeCache.txt' \
        ';' -o -exec test -d '{}/CMakeFiles' ';' \) -printf ':(exclude,literal)%P\0' -prune) \
        >"$stage/build-trees"
    [ -e "$SOURCE/.git" ] && command -v git >/dev/null || return 0
    (cd "$SOURCE" && xargs -0 git --no-optional-locks status --porcelain --untracked-files=all \
        -- . <"$stage/build-trees") >"$stage/changed"
    [ ! -s "$stage/changed" ] || die "these files differ from the last commit, which the source" \
        "tarball holds: commit, stash (git stash -u) or remove them, then package again:
$(cat "$stage/changed")"
}

# git archive of a commit made here, dated SOURCE_DATE_EPOCH and signed by no one, of the last
# commit's tree or of the tree as it stands (unpacked from a source tarball): the same files
# make the same bytes. Its objects go into a scratch directory, not the checkout's repository.
source_package() {
    command -v git >/dev/null || die "git is needed to make the source tarball"
    one_source
    if [ -e "$SOURCE/.git" ]; then
        objects=$(git -C "$SOURCE" rev-parse --path-format=absolute --git-path objects)
        tree='HEAD^{tree}'
    else
        # With the modes git keeps: 0755 where the owner may execute, 0644 otherwise.
        export GIT_DIR="$stage/git" GIT_INDEX_FILE="$stage/index"
        git init -q --bare
        (cd "$SOURCE" && xargs -0 git --work-tree=. add -A -f -- . <"$stage/build-trees")
        tree=$(git write-tree)
        objects=$GIT_DIR/objects
    fi
    export GIT_OBJECT_DIRECTORY="$stage/objects" GIT_ALTERNATE_OBJECT_DIRECTORIES="$objects"
    mkdir "$GIT_OBJECT_DIRECTORY"
    export GIT_AUTHOR_NAME=choochoo GIT_AUTHOR_EMAIL=maintainers@choochoo.example \
        GIT_COMMITTER_NAME=choochoo GIT_COMMITTER_EMAIL=maintainers@choochoo.example \
        GIT_AUTHOR_DATE="@$SOURCE_DATE_EPOCH +0000" GIT_COMMITTER_DATE="@$SOURCE_DATE_EPOCH +0000"
    commit=$(git -C "$SOURCE" commit-tree --no-gpg-sign -m "$SOURCE_ARCHIVE" "$tree")
    git -C "$SOURCE" archive --format=tar.gz -9 --prefix="$SOURCE_ARCHIVE/" \
        -o "$stage/$SOURCE_ARCHIVE.tar.gz" "$commit"
    mv "$stage/$SOURCE_ARCHIVE.tar.gz" "$BUILD"
}

web_package() {
    cp -R "$SITE" "$stage/$ARCHIVE"
    normalise "$stage/$ARCHIVE"
    tarball "$stage" "$ARCHIVE"
}

"$1_package"
