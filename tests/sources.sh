#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# The sources agree where no build would tell, each difference named by its file and line.
# EveryDocumentShowsTheGoldenTrace: a block (a Markdown fence, a manual page's .EX) showing the
# trace shows it whole, or its head and tail around one "..." line, and "| wc -l" its count;
# prose, its numbers. OnlyCMakeListsSaysTheVersion: no other file, the npm ones included.
# TheReadmeNamesEveryPreset: the Platforms table names only presets, and each target's.
# Usage: sources.sh CHECK
. "$(dirname "$0")/lib.sh"
cd "$SOURCE" || exit 1
status=0
case $1 in
EveryDocumentShowsTheGoldenTrace)
    # Each document, and whether its prose is checked too (HACKING.md's counts other lines).
    for entry in README.md:prose docs/choochoo.1.in:prose packaging/control.in:prose \
        web/index.html:prose HACKING.md:; do
        document=${entry%:*}
        awk -v document="$document" -v prose="${entry#*:}" '
            FNR == NR { golden[++lines] = $0; next }
            function fail(line, text) { printf "%s:%d: %s\n", document, line, text; failed = 1 }
            function close_block(   i, cut, j) {
                inside = 0
                if (!shown) return
                for (i = 1; i <= shown; i++) if (block[i] == "...") cut = cut ? -1 : i
                if (cut < 0) return fail(at[1], "a second \"...\" in one trace")
                if (!cut && shown != lines)
                    fail(at[1], "shows a trace of " shown " lines, the golden one has " lines)
                for (i = 1; i <= shown; i++) {
                    j = cut && i > cut ? lines - shown + i : i
                    if (i != cut && block[i] != golden[j])
                        return fail(at[i], "shows \"" block[i] "\", where line " j \
                            " of the golden trace is \"" golden[j] "\"")
                }
            }
            { text = text " " $0; for (i = length(text) - length($0); i <= length(text); i++) line[i] = FNR }
            /^```/ && inside || /^\.EE/ { close_block(); next }
            /^```/ || /^\.EX/ { inside = 1; shown = counting = 0; next }
            inside {
                shownline = $0
                gsub(/\\&/, "", shownline); gsub(/\\-/, "-", shownline)
                if (counting && shownline != lines)
                    fail(FNR, "shows " shownline " lines counted, the golden trace has " lines)
                counting = shownline ~ /^\$ choochoo \| wc -l$/
                if (shown || shownline ~ /^choo choo /) { block[++shown] = shownline; at[shown] = FNR }
            }
            END {
                first = golden[1]; sub(/^choo choo /, "", first)
                last = golden[lines - 1]; sub(/^choo choo /, "", last)
                rest = prose ? text : ""; offset = 0
                while (match(rest, /[Cc]ount(s|ing)?[ \t]+down[ \t]+from[ \t]+-?[0-9]+[ \t]+to[ \t]+-?[0-9]+|[0-9]+[ \t]+(flushed[ \t]+)?lines/)) {
                    said = substr(rest, RSTART, RLENGTH); n = split(said, words, " ")
                    if (words[n] == "lines" ? words[1] != lines : words[n - 2] != first || words[n] != last)
                        fail(line[offset + RSTART], "says \"" said "\", but the golden trace counts from " \
                            first " to " last " in " lines " lines")
                    offset += RSTART + RLENGTH - 1; rest = substr(rest, RSTART + RLENGTH)
                }
                exit failed
            }' "$GOLDEN" "$document" || status=1
    done
    ;;
OnlyCMakeListsSaysTheVersion)
    version=$(printf '%s' "$VERSION" | sed 's/\./\\./g')
    if [ -e .git ] && command -v git >/dev/null; then
        git -c safe.directory="$SOURCE" ls-files
    else
        find . -type d -exec test -e '{}/CMakeCache.txt' ';' -prune -o -type f -print | cut -c 3-
    fi | grep -v '^CMakeLists.txt$\|^debian/' >"$TMPDIR/files" || exit 1
    while read -r file; do
        [ -f "$file" ] || continue
        grep -nHE "choochoo[ _(-]+$version([^.0-9]|\\.[^0-9]|$)" "$file" && status=1
    done <"$TMPDIR/files"
    # The page's own entries precede its dependencies', under node_modules/.
    for file in web/package.json web/package-lock.json; do
        sed -n '1,/"node_modules\//p' "$file" >"$TMPDIR/own" || exit 1
        ! grep -n '"version"' "$TMPDIR/own" || { echo "$file: the page's own version, above" && status=1; }
    done
    [ $status = 1 ] && echo "each above should take the version from CMakeLists.txt, ${VERSION}"
    ;;
TheReadmeNamesEveryPreset)
    "$CMAKE" --list-presets >"$TMPDIR/presets" || exit 1
    # shellcheck disable=SC2016 # backquotes, as Markdown has them
    sed -n '/^## Platforms/,/^## [^P]/p' README.md | grep '^|' | cut -d '|' -f 2 |
        grep -o '`[^`]*`' | tr -d '`' >"$TMPDIR/named"
    while read -r preset; do
        grep -q "^  \"$preset\"" "$TMPDIR/presets" ||
            { echo "README.md: Platforms names \`$preset\`, which is no preset" && status=1; }
    done <"$TMPDIR/named"
    # "NAME FILE" of each preset's toolchain file, its name first in its object.
    awk -F'"' '$2 == "name" { name = $4 } $2 == "toolchainFile" { print name, $4 }' \
        CMakePresets.json >"$TMPDIR/toolchains"
    for file in cmake/toolchains/*.cmake; do
        # A file that another includes is part of targets, not one.
        grep -q "{CMAKE_CURRENT_LIST_DIR}/${file##*/})" cmake/toolchains/*.cmake && continue
        preset=$(grep -F " \${sourceDir}/$file" "$TMPDIR/toolchains" | cut -d ' ' -f 1)
        if [ -z "$preset" ]; then
            echo "$file: no preset of CMakePresets.json names it" && status=1
        elif ! grep -qx "$preset" "$TMPDIR/named"; then
            echo "README.md: Platforms does not name \`$preset\`, the preset of $file" && status=1
        fi
    done
    ;;
*) fail "usage: sources.sh EveryDocumentShowsTheGoldenTrace|OnlyCMakeListsSaysTheVersion|TheReadmeNamesEveryPreset" ;;
esac
[ $status = 0 ] && echo "$1: passed"
exit $status
