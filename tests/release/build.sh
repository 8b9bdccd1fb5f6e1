#!/bin/sh
# SPDX-License-Identifier: MIT
# The fixture of the release checks: the default configuration, with this tree's toolchain,
# built and packaged four times, as rebuilders would.
#
#   a, c  the tracked sources as a git checkout of their own, with an untracked file and
#         a build directory inside it; umask 022, TZ UTC, LC_ALL C
#   b, d  a's source tarball unpacked at another path, on another file system where one is
#         at hand (tmpfs), read through disorderfs in shuffled directory order where FUSE
#         works; umask 077, TZ 14 hours east, LC_ALL C.UTF-8; built a second or more later
#   a, b  with SOURCE_DATE_EPOCH set; c, d without it
# Every build uses the same distribution CXXFLAGS, -g among them.
. "$(dirname "$0")/common.sh"

distro_flags="-g -O2 -fstack-protector-strong -Wformat -Werror=format-security"

# build NAME SOURCE_DIR BUILD_DIR UMASK TZ LC_ALL SOURCE_DATE_EPOCH (empty: unset)
build() {
    log=$WORK/$1.log
    (
        umask "$4"
        TZ=$5 LC_ALL=$6 CXXFLAGS=$distro_flags && export TZ LC_ALL CXXFLAGS
        if [ -n "$7" ]; then
            SOURCE_DATE_EPOCH=$7 && export SOURCE_DATE_EPOCH
        else
            unset SOURCE_DATE_EPOCH
        fi
        if [ -n "$TOOLCHAIN_FILE" ]; then
            set -- "$@" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE"
        else
            set -- "$@" -DCMAKE_CXX_COMPILER="$CXX_COMPILER"
        fi
        src=$2 bin=$3
        shift 7
        "$CMAKE" -S "$src" -B "$bin" -G "$GENERATOR" -DBUILD_TESTING=OFF "$@" &&
            "$CMAKE" --build "$bin" --target all package package_source
    ) >"$log" 2>&1 || {
        cat "$log"
        fail "build $1 of the release failed"
    }
    echo "$3" >"$WORK/$1.dir"
}

[ ! -f "$WORK/shm.dir" ] || rm -rf "$(cat "$WORK/shm.dir")"
[ ! -f "$WORK/mount.dir" ] || fusermount -u "$(cat "$WORK/mount.dir")" 2>/dev/null
rm -rf "$WORK" && mkdir -p "$WORK" || exit 1

# The sources of a and c.
tree=$WORK/a/choochoo
mkdir -p "$tree" || exit 1
if [ -e "$SOURCE/.git" ] && command -v git >/dev/null; then
    git -C "$SOURCE" ls-files -z | tar -C "$SOURCE" --null --no-recursion -T - -cf - |
        tar -C "$tree" -xf - || exit 1
    git -C "$tree" init -q &&
        git -C "$tree" add -A &&
        git -C "$tree" -c user.name=rebuilder -c user.email=rebuilder@example.invalid \
            commit -qm sources || fail "cannot make a git checkout of the sources"
else
    (cd "$SOURCE" && find . -type d -exec test -e '{}/CMakeCache.txt' ';' -prune -o \
        -type f -print) | tar -C "$SOURCE" --no-recursion -T - -cf - | tar -C "$tree" -xf - ||
        exit 1
fi
echo "not for the tarball" >"$tree/notes.txt"

build a "$tree" "$tree/mybuild" 022 UTC0 C "$epoch" &
build c "$tree" "$tree/mybuild-unset" 022 UTC0 C "" &
wait
for name in a c; do
    [ -f "$WORK/$name.dir" ] || fail "build $name failed"
done

# The sources of b and d: another file system if there is one, shuffled if FUSE works.
root=$WORK/b
if [ -d /dev/shm ] && [ "$(stat -f -c %T /dev/shm)" != "$(stat -f -c %T "$WORK")" ]; then
    root=$(mktemp -d /dev/shm/choochoo-release.XXXXXX) || exit 1
    echo "$root" >"$WORK/shm.dir"
fi
under=$root/under
mkdir -p "$under/another/path" || exit 1
tar -xzf "$(packages_of a)/choochoo-$VERSION.tar.gz" -C "$under/another/path" || exit 1
top=$under
if ! command -v disorderfs >/dev/null; then
    echo "disorderfs is not installed" >"$WORK/unshuffled"
elif mkdir "$root/shuffled" &&
    disorderfs --shuffle-dirents=yes "$under" "$root/shuffled" >"$WORK/disorderfs.log" 2>&1; then
    top=$root/shuffled
    echo "$top" >"$WORK/mount.dir"
else
    echo "disorderfs cannot mount here: $(tail -n 1 "$WORK/disorderfs.log")" >"$WORK/unshuffled"
fi
sleep 1
tree=$top/another/path/choochoo-$VERSION
build b "$tree" "$top/build" 077 XYZ-14 C.UTF-8 "$epoch" &
build d "$tree" "$top/build-unset" 077 XYZ-14 C.UTF-8 "" &
wait
if [ "$top" != "$under" ]; then
    fusermount -u "$top" && rm -f "$WORK/mount.dir"
    echo "$under/build" >"$WORK/b.dir"
    echo "$under/build-unset" >"$WORK/d.dir"
fi
for name in b d; do
    [ -f "$WORK/$name.dir" ] || fail "build $name failed"
done
