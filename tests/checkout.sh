#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The sources, uncommitted changes included, copied into DIRECTORY: a git checkout's tracked
# files, made a checkout of one commit; else every file but build trees', made a checkout if "git".
# Usage: checkout.sh SOURCE DIRECTORY [git]
source=$1 into=$2 checkout=${3-} files=$2.files
mkdir -p "$into" || exit 1
if [ -e "$source/.git" ] && command -v git >/dev/null; then
    checkout=git
    git -c safe.directory="$source" -C "$source" ls-files -z >"$files" || exit 1
else
    (cd "$source" && find . -type d -exec test -e '{}/CMakeCache.txt' ';' -prune -o \
        -type f -print0) >"$files" || exit 1
fi
# No pipe: a tracked file missing from the tree must fail the copy.
if ! { tar -C "$source" --null --no-recursion -T "$files" -cf "$into.tar" &&
    tar -C "$into" -xf "$into.tar" && rm -f "$files" "$into.tar"; }; then
    echo "cannot copy the sources of $source into $into"
    exit 1
fi
[ "$checkout" = git ] || exit 0
GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null && export GIT_CONFIG_NOSYSTEM GIT_CONFIG_GLOBAL
if ! { git -C "$into" init -q && git -C "$into" add -A &&
    git -C "$into" -c user.name=tester -c user.email=tester@example.invalid commit -qm sources; }; then
    echo "cannot make a git checkout of the sources in $into"
    exit 1
fi
