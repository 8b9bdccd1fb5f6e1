#!/bin/sh
# SPDX-FileCopyrightText: 2026 the choochoo authors
# SPDX-License-Identifier: MIT
# Every document that shows the program's trace shows the golden one, tests/golden/choochoo.out.
# A block of a document (a Markdown fence, a manual page's .EX) that holds a line of the
# trace holds the whole trace from its first line, or its head and its tail on either side of
# one "..." line; one that shows "$ choochoo | wc -l" shows the number of its lines. And its
# prose says the trace's own numbers: "counts down from N to M" (or "a countdown from N to
# M") its first and last counts, "N lines" the number of its lines. Each difference is named
# by its document and line.
# Usage: documents.sh SOURCE GOLDEN
source=$1 golden=$2

# Each document, and what it must hold: "trace" a block with the trace, "prose" the numbers
# of the trace wherever it says them (HACKING.md has numbers of other lines: its blocks only).
documents="README.md:trace,prose docs/choochoo.1.in:trace,prose packaging/control.in:prose
web/index.html:prose HACKING.md:"

status=0
for entry in $documents; do
    document=${entry%%:*} checks=${entry#*:}
    [ -f "$source/$document" ] || {
        echo "$document: not found in $source"
        status=1
        continue
    }
    awk -v document="$document" -v checks=",$checks," '
        FNR == NR { golden[++lines] = $0; next }
        FNR == 1 {
            first = golden[1]; sub(/^choo choo /, "", first)
            for (i = lines; i > 0; i--) if (golden[i] ~ /^choo choo /) break
            last = golden[i]; sub(/^choo choo /, "", last)
        }
        function fail(line, text) { printf "%s:%d: %s\n", document, line, text; failed = 1 }
        # A line of a block as the reader sees it: troff escapes undone.
        function shown(text) {
            if (troff) {
                gsub(/\\&/, "", text); gsub(/\\-/, "-", text); gsub(/\\e|\\\\/, "\\", text)
            }
            return text
        }
        # The trace a block showed, from its first line: the golden one, whole or cut once.
        function compare(   i, cut, tail) {
            for (i = 1; i <= shown_lines; i++) {
                if (block[i] != "...") continue
                if (cut) { fail(at[i], "a second \"...\" in one trace"); return }
                cut = i
            }
            if (!cut) {
                for (i = 1; i <= shown_lines && i <= lines; i++)
                    if (block[i] != golden[i]) {
                        fail(at[i], "shows \"" block[i] "\", where line " i " of the golden trace is \"" golden[i] "\"")
                        return
                    }
                if (shown_lines != lines)
                    fail(at[1], "shows a trace of " shown_lines " lines, the golden one has " lines)
                return
            }
            tail = shown_lines - cut
            if (cut - 1 + tail >= lines) { fail(at[cut], "\"...\" stands for no line of the trace"); return }
            for (i = 1; i < cut; i++)
                if (block[i] != golden[i]) {
                    fail(at[i], "shows \"" block[i] "\", where line " i " of the golden trace is \"" golden[i] "\"")
                    return
                }
            for (i = 1; i <= tail; i++)
                if (block[cut + i] != golden[lines - tail + i]) {
                    fail(at[cut + i], "shows \"" block[cut + i] "\", where line " lines - tail + i \
                        " of the golden trace is \"" golden[lines - tail + i] "\"")
                    return
                }
        }
        function open_block() { inside = 1; shown_lines = 0; counting = 0 }
        function close_block() {
            inside = 0
            if (shown_lines) { compare(); traces++ }
        }
        # The prose, one line after another, each line starting where the text says so.
        { text = text " " $0; for (i = length(text) - length($0); i <= length(text); i++) line_at[i] = FNR }
        /^```/ { if (inside) close_block(); else open_block(); next }
        /^\.EX/ { troff = 1; open_block(); next }
        /^\.EE/ { close_block(); troff = 0; next }
        inside {
            line = shown($0)
            if (counting) {
                if (line != lines) fail(FNR, "shows " line " lines counted, the golden trace has " lines)
                counting = 0
            }
            if (line ~ /^\$ choochoo \| wc -l$/) counting = 1
            if (shown_lines || line ~ /^choo choo /) { block[++shown_lines] = line; at[shown_lines] = FNR }
        }
        END {
            if (inside) close_block()
            if (checks ~ /,trace,/ && !traces) fail(FNR, "shows no trace")
            if (checks !~ /,prose,/) exit failed
            rest = text; offset = 0
            while (match(rest, /[Cc]ount(s|ing)?[ \t]*down[ \t]+from[ \t]+-?[0-9]+[ \t]+to[ \t]+-?[0-9]+/)) {
                said = substr(rest, RSTART, RLENGTH); where = line_at[offset + RSTART]
                n = split(said, words, " ")
                if (words[n - 2] != first || words[n] != last)
                    fail(where, "says \"" said "\", the golden trace counts from " first " to " last)
                offset += RSTART + RLENGTH - 1; rest = substr(rest, RSTART + RLENGTH)
            }
            rest = text; offset = 0
            while (match(rest, /[0-9]+[ \t]+(flushed[ \t]+)?lines/)) {
                said = substr(rest, RSTART, RLENGTH); where = line_at[offset + RSTART]
                split(said, words, " ")
                if (words[1] != lines) fail(where, "says \"" said "\", the golden trace has " lines " lines")
                offset += RSTART + RLENGTH - 1; rest = substr(rest, RSTART + RLENGTH)
            }
            exit failed
        }' "$golden" "$source/$document" || status=1
done
[ $status = 0 ] && echo "every document shows the golden trace: $(echo "$documents" | sed 's/:[a-z,]*//g' | tr '\n' ' ')"
exit $status
