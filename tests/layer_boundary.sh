#!/bin/sh
# MuPDF reports errors by longjmp, which C++ objects must never be crossed by; only the layer in
# src/core/mupdf is written for that. This fails, naming file:line, wherever a function or macro
# that MuPDF's headers declare is called from anywhere else in the sources, the tests or the
# benchmarks. Fixtures that build broken files write them as raw PDF bytes
# (fixtures::make_raw_pdf), so none of them needs the C API either.
# Usage: layer_boundary.sh SOURCE_DIR MUPDF_INCLUDE_DIR
src=$1
inc=$2
[ -d "$src/src" ] && [ -d "$inc/mupdf" ] || { echo "usage: $0 SOURCE_DIR MUPDF_INCLUDE_DIR" >&2; exit 2; }

# Files allowed to call MuPDF directly, each with the reason. A line is a path, then the reason.
allowed='
'

names=$(mktemp)
trap 'rm -f "$names"' EXIT
grep -rhoE '\b(fz|pdf)_[a-z0-9_]+[[:space:]]*\(' "$inc/mupdf" | sed 's/[[:space:](]//g' | sort -u >"$names"

# Prints file:line: name for each call of a MuPDF function in the file.
mupdf_calls() {
    awk -v file="$1" 'NR == FNR { mupdf[$0] = 1; next }
        {
            line = $0
            sub(/\/\/.*/, "", line) # comments may name MuPDF functions
            while (match(line, /(^|[^A-Za-z0-9_])(fz|pdf)_[a-z0-9_]+[ \t]*\(/)) {
                call = substr(line, RSTART, RLENGTH)
                line = substr(line, RSTART + RLENGTH)
                sub(/^[^a-z]*/, "", call)
                sub(/[ \t]*\($/, "", call)
                if (call in mupdf) { print file ":" FNR ": " call; break }
            }
        }' "$names" "$1"
}

cd "$src" || exit 2
failed=0
found=$(find src tests bench -name '*.cpp' -o -name '*.h' | grep -v '^src/core/mupdf/' | sort | while read -r f; do
    if printf '%s\n' "$allowed" | awk -v f="$f" '$1 == f { found = 1 } END { exit !found }'; then
        continue
    fi
    mupdf_calls "$f"
done)
if [ -n "$found" ]; then
    echo "MuPDF called outside src/core/mupdf:"
    echo "$found"
    failed=1
fi
# An entry whose file no longer calls MuPDF (or is gone) is taken off the list.
stale=$(printf '%s\n' "$allowed" | awk 'NF { print $1 }' | while read -r f; do
    [ -f "$f" ] && [ -n "$(mupdf_calls "$f")" ] || echo "$f"
done)
if [ -n "$stale" ]; then
    echo "allowed to call MuPDF but no longer does (take it off the list):"
    echo "$stale"
    failed=1
fi
[ "$failed" = 0 ] && echo "no MuPDF calls outside src/core/mupdf"
exit "$failed"
