#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The clean system that autopkgtest and piuparts start from, made once for both: Debian's
# minbase variant (its essential packages and apt), from the archive as apt here reaches it,
# as a tarball, which piuparts unpacks for each of its runs and autopkgtest's chroot once.
# Usage: minbase.sh
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
need_archive "$WORK/minbase"
rm -f "$WORK/minbase.tar.gz"
make_system minbase "$WORK/minbase.tar.gz" "$WORK/minbase/mmdebstrap.log"
echo "minbase.tar.gz: $(du -m "$WORK/minbase.tar.gz" | cut -f 1) MB"
