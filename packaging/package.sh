#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
#
# Makes choochoo's packages from a build tree: the same bytes from the same sources, whatever
# the build path, file system, directory order, umask, time zone, locale, user or clock.
# Every entry is root's, dated SOURCE_DATE_EPOCH, with mode 0755 (directories and programs) or
# 0644 (everything else).
#
# Usage: package.sh binary   the binary archive (a tarball, or a zip on Windows) and, where
#                            DEB is set, the Debian package
#        package.sh source   the source tarball, made by git archive: in a git checkout the
#                            last commit's tree; elsewhere (a tree unpacked from a source
#                            tarball) the tree as it stands, less its build trees
#   In a git checkout whose files differ from its last commit, both fail and name them.
#        package.sh web      the WASI module's web page: its static site, SITE, as a tarball
# Settings, in the environment (packaging/Packaging.cmake passes them):
#   CMAKE BUILD CONFIG SOURCE SOURCE_DATE_EPOCH STRIP  the tools, trees and date
#   PACKAGED REFUSE the configuration this tree packages (package fails for another), and
#                   why it packages none (a Debug build), or nothing
#   ARCHIVE FORMAT  the binary archive's name (its top directory) and tgz or zip (or nothing,
#                   where it cannot be made here)
#   DEB CONTROL CHANGELOG  the Debian package's file name, its debian/control and changelog
#   DEB_ARCH LINK   the package's Debian architecture, and how choochoo is linked
#   LINK_DEPENDENCIES  the linker's list of what went into choochoo (ld --dependency-file),
#                   for a static program's Built-Using fields; empty where ld cannot write it
#   SOURCE_ARCHIVE  the source tarball's name (its top directory)
# The web page's (web/CMakeLists.txt passes them): BUILD SOURCE_DATE_EPOCH, SITE the site, and
#   ARCHIVE the tarball's name (its top directory).
#
# No pipelines: sh has no pipefail, so every step's output goes to a file and each step's
# status is set -e's to check.
set -eu
export LC_ALL=C SOURCE_DATE_EPOCH
here=$(cd "$(dirname "$0")" && pwd)
umask 022
case ${1:-} in
binary | source | web) ;;
*)
    echo "package.sh: usage: package.sh binary|source|web" >&2
    exit 2
    ;;
esac

# One staging directory for each kind, so that both can be made at once.
stage=$BUILD/CMakeFiles/package-$1
rm -rf "$stage"
mkdir -p "$stage"

# The modes, times and owner of a staged tree, whatever the umask and the clock.
normalise() {
    find "$1" -type d -exec chmod 0755 {} +
    find "$1" -type f -perm -u=x -exec chmod 0755 {} +
    find "$1" -type f ! -perm -u=x -exec chmod 0644 {} +
    find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# Compresses FILE into OUT as gzip -9n does: no name and no time in the header.
compress() {
    gzip -9n <"$1" >"$2.part"
    mv "$2.part" "$2"
}

# tar.gz of DIR's entry NAME, in name order.
tarball() {
    tar -C "$1" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
        --mtime="@$SOURCE_DATE_EPOCH" -cf "$stage/$2.tar" "$2"
    compress "$stage/$2.tar" "$BUILD/$2.tar.gz"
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

# The .deb, its control files as debhelper makes them: dpkg-gencontrol's control
# (Installed-Size as it counts it, Depends by dpkg-shlibdeps, Built-Using the C library's
# sources and Static-Built-Using all the link took in), the md5sums, and the lintian overrides
# that apply.
debian_package() {
    deb=$stage/debian/choochoo
    install_into "$deb" /usr program debian
    strip_programs "$deb"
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
    normalise "$deb"
    # One compressor thread: xz's output depends on how many it is given.
    dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "$deb" "$BUILD/$DEB" >/dev/null
}

binary_package() {
    if [ -n "$REFUSE" ]; then
        echo "package.sh: $REFUSE" >&2
        exit 1
    elif [ "$CONFIG" != "$PACKAGED" ]; then
        echo "package.sh: $CONFIG is not packaged, as its packages would bear the names of" \
            "$PACKAGED's, which this tree packages: cmake --build $BUILD --config $PACKAGED" \
            "--target package" >&2
        exit 1
    fi
    one_source
    if [ -n "$FORMAT" ]; then
        install_into "$stage/archive" "/$ARCHIVE" program doc
        strip_programs "$stage/archive"
        normalise "$stage/archive"
    fi
    if [ "$FORMAT" = zip ]; then
        rm -f "$BUILD/$ARCHIVE.zip"
        (cd "$stage/archive" && find "$ARCHIVE" -type f) >"$stage/archived"
        sort "$stage/archived" >"$stage/archived-sorted"
        (cd "$stage/archive" && TZ=UTC0 zip -X -D -q "$BUILD/$ARCHIVE.zip" -@) \
            <"$stage/archived-sorted"
    elif [ -n "$FORMAT" ]; then
        tarball "$stage/archive" "$ARCHIVE"
    fi
    [ -z "${DEB:-}" ] || debian_package
    [ -n "$FORMAT$DEB" ] || echo "package.sh: no binary package can be made here (configure said why)"
}

# shellcheck disable=SC2153 # SOURCE is one of the settings
# git, with no configuration but this one's: a user's or the system's could sign, re-encode or
# filter what is archived.
git_() {
    GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git -c safe.directory="$SOURCE" \
        -c tar.umask=0022 "$@"
}

# The packages of one build come from one source. In a git checkout the source tarball holds
# the last commit, so every package is made only from a work tree that is that commit: with a
# tracked file changed or deleted, or a file added that git does not ignore, packaging fails
# and names them. The build trees in the checkout (the directories holding a CMakeCache.txt,
# or a CMakeFiles/ while their first configure has written no cache yet, as one side by side
# may be) are not sources. A tree unpacked from a source tarball is its sources as they stand.
one_source() {
    [ -e "$SOURCE/.git" ] && command -v git >/dev/null || return 0
    (cd "$SOURCE" && find . -path ./.git -prune -o -type d \( -exec test -e '{}/CMakeCache.txt' ';' \
        -o -exec test -d '{}/CMakeFiles' ';' \) -printf ':(exclude,literal)%P\0' -prune) \
        >"$stage/build-trees"
    (cd "$SOURCE" && GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null xargs -0 \
        git -c safe.directory="$SOURCE" --no-optional-locks status --porcelain \
        --untracked-files=all -- . <"$stage/build-trees") >"$stage/changed"
    [ -s "$stage/changed" ] || return 0
    echo "package.sh: these files differ from the last commit, which the source tarball holds;" \
        "commit them, stash them (git stash -u) or remove them, then package again:" >&2
    cat "$stage/changed" >&2
    exit 1
}

# The source tarball is git archive's, of a commit of the tree made here: dated
# SOURCE_DATE_EPOCH and signed by no one, so that the same files make the same bytes from a
# checkout and from the tree unpacked from its tarball. The commit goes into a scratch object
# directory, leaving the checkout's repository as it was.
source_package() {
    command -v git >/dev/null || {
        echo "package.sh: git is needed to make the source tarball" >&2
        exit 1
    }
    one_source
    scratch=$stage/git
    mkdir -p "$scratch/objects"
    if [ -e "$SOURCE/.git" ]; then
        export GIT_DIR
        GIT_DIR=$(git_ -C "$SOURCE" rev-parse --absolute-git-dir)
        objects=$(git_ rev-parse --path-format=absolute --git-path objects)
        tree=$(git_ rev-parse --verify 'HEAD^{tree}')
    else
        # A tree unpacked from a source tarball: everything but the build trees in it, with
        # the modes git keeps (0755 where the owner may execute, 0644 otherwise).
        (cd "$SOURCE" && find . -type d -exec test -e '{}/CMakeCache.txt' ';' -prune -o \
            \( -type f -o -type l \) -printf '%P\0') >"$stage/source-files"
        GIT_DIR=$scratch/repository GIT_INDEX_FILE=$scratch/index
        export GIT_DIR GIT_INDEX_FILE
        git_ init -q --bare "$GIT_DIR"
        (cd "$SOURCE" && GIT_WORK_TREE=. git_ update-index --add -z --stdin) \
            <"$stage/source-files"
        tree=$(git_ write-tree)
        objects=$GIT_DIR/objects
    fi
    GIT_OBJECT_DIRECTORY=$scratch/objects GIT_ALTERNATE_OBJECT_DIRECTORIES=$objects
    export GIT_OBJECT_DIRECTORY GIT_ALTERNATE_OBJECT_DIRECTORIES
    export GIT_AUTHOR_NAME=choochoo GIT_AUTHOR_EMAIL=maintainers@choochoo.example
    export GIT_COMMITTER_NAME=choochoo GIT_COMMITTER_EMAIL=maintainers@choochoo.example
    export GIT_AUTHOR_DATE="@$SOURCE_DATE_EPOCH +0000" GIT_COMMITTER_DATE="@$SOURCE_DATE_EPOCH +0000"
    commit=$(git_ commit-tree --no-gpg-sign -m "$SOURCE_ARCHIVE" "$tree")
    git_ archive --format=tar --prefix="$SOURCE_ARCHIVE/" -o "$stage/source.tar" "$commit"
    compress "$stage/source.tar" "$BUILD/$SOURCE_ARCHIVE.tar.gz"
}

web_package() {
    cp -R "$SITE" "$stage/$ARCHIVE"
    normalise "$stage/$ARCHIVE"
    tarball "$stage" "$ARCHIVE"
}

"$1_package"
