#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Rebuilders make the same packages, byte for byte: reprotest builds build a's source tarball
# at another path, as a control and varied every way it can here but user_group (it needs users
# to sudo to; the packers set the owner anyway), and its controls match builds a and c.
. "$(dirname "$0")/common.sh"
need reprotest

vary=-user_group
unavailable=""
drop() {
    vary="$vary,-$1"
    unavailable="$unavailable
  $1: $2"
}
# with-tmpdir.sh removes a mount left in TMPDIR, however the test ends.
probe=$(mktemp -d "$TMPDIR/probe.XXXXXX") && mkdir "$probe/under" "$probe/over" || exit 1
if ! command -v disorderfs >/dev/null; then
    drop fileordering "disorderfs is not installed"
elif disorderfs "$probe/under" "$probe/over" >"$probe/log" 2>&1; then
    fusermount -u "$probe/over"
else
    drop fileordering "disorderfs cannot mount here: $(grep -v '^disorderfs:' "$probe/log" |
        tail -n 1)"
fi
unshare -r --uts true 2>/dev/null || drop domain_host "no UTS namespace can be made here"
command -v faketime >/dev/null || drop time "faketime is not installed"
differ=diffoscope
nodiffoscope=""
if ! command -v diffoscope >/dev/null; then
    differ="diff, as diffoscope is not installed"
    nodiffoscope=--no-diffoscope
fi
echo "reprotest --vary=$vary, differences shown by $differ"
[ -z "$unavailable" ] || echo "not varied, as this machine cannot:$unavailable"

unpacked=$TMPDIR/rebuilt
mkdir -p "$unpacked" || exit 1
tar -xzf "$(packages_of a)/choochoo-$VERSION.tar.gz" -C "$unpacked" || exit 1
quoted=$(printf '%s' "$RELEASE_SCRIPTS/rebuild.sh" | sed "s/'/'\\\\''/g")
artifacts=$(packages | sed 's|^|build/|' | tr '\n' ' ')

# reprotest's home variation gives the second build a HOME that does not exist: a build that
# makes it wrote outside its tree (wine's menus once did).
home=/nonexistent
home_made_before=""
[ ! -e "$home" ] || home_made_before=yes

rebuild() {
    env -u SOURCE_DATE_EPOCH ${2:+"SOURCE_DATE_EPOCH=$2"} CXXFLAGS="$distro_cxxflags" \
        reprotest --verbosity 1 --vary="$vary" --store-dir "$TMPDIR/$1" \
        ${nodiffoscope:+"$nodiffoscope"} -s "$unpacked/choochoo-$VERSION" "sh '$quoted' build" \
        "$artifacts" >"$TMPDIR/$1.log" 2>&1
    echo $? >"$TMPDIR/$1.status"
}
rebuild a "$epoch" &
rebuild c "" &
wait

status=0
if [ -n "$home_made_before" ]; then
    echo "$home is there already: whether a rebuild wrote in its HOME cannot be told"
elif [ -e "$home" ]; then
    echo "a rebuild wrote in the HOME that reprotest gave it, outside its tree:"
    find "$home" | head -n 20
    status=1
fi
for build in a c; do
    if [ "$(cat "$TMPDIR/$build.status")" != 0 ]; then
        cat "$TMPDIR/$build.log"
        echo "reprotest: the rebuilds of $build's sources differ, or failed"
        status=1
        continue
    fi
    echo "reprotest: the rebuilds of $build's sources are the same"
    for package in $(packages); do
        ours=$(packages_of "$build")/$package
        theirs=$TMPDIR/$build/control/source-root/build/$package
        if cmp -s "$ours" "$theirs"; then
            echo "the same from the git checkout and from the source tarball: $package"
        else
            echo "$package differs between the git checkout and the source tarball:"
            [ -n "$nodiffoscope" ] || diffoscope "$ours" "$theirs"
            status=1
        fi
    done
done
exit $status
