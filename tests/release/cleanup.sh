#!/bin/sh
# SPDX-License-Identifier: MIT
# After the release checks: lets go of the shuffled mount and of the builds kept in memory.
. "$(dirname "$0")/common.sh"
[ ! -f "$WORK/mount.dir" ] || fusermount -u "$(cat "$WORK/mount.dir")" || exit 1
[ ! -f "$WORK/shm.dir" ] || rm -rf "$(cat "$WORK/shm.dir")" "$WORK/shm.dir"
