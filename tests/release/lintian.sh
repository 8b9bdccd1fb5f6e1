#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# lintian finds nothing in the .deb, not even an informational tag, and every override in it
# is used.
. "$(dirname "$0")/common.sh"
[ -n "$DEB" ] || skip "this target has no Debian package"
need lintian
report=$(lintian --fail-on error,warning,info --info "$(packages_of a)/$DEB" 2>&1)
status=$?
printf '%s\n' "$report"
case $report in
*unused-override* | *mismatched-override*) fail "a lintian override no longer applies" ;;
esac
exit $status
