#!/bin/sh
# SPDX-License-Identifier: MIT
# Each pair of rebuilders made every package byte for byte the same: a and b with
# SOURCE_DATE_EPOCH set, c and d without it. Where b and d could not be built in shuffled
# directory order, the same bytes prove less, and the check says it is skipped, and why.
. "$(dirname "$0")/common.sh"

status=0
for pair in "a b" "c d"; do
    set -- $pair
    for package in $(packages); do
        if cmp "$(packages_of "$1")/$package" "$(packages_of "$2")/$package"; then
            echo "same in builds $1 and $2: $package"
        else
            status=1
        fi
    done
done
[ "$status" = 0 ] || exit 1
[ ! -f "$WORK/unshuffled" ] ||
    skip "the same bytes, but not in shuffled directory order: $(cat "$WORK/unshuffled")"
