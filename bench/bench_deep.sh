#!/bin/bash
# The deep check against `qpdf --check-linearization` on linearized files:
# each large file is linearized by morvel (both forms) and by qpdf, then
# each of those is checked by both tools (alternating runs, medians, bash's
# own clock), with the deep check's peak memory against the file's size.
#
# usage: bench/bench_deep.sh MORVEL_BINARY LARGE_DIR   (from ../shared/tools/make-large-pdfs.sh)
# Environment: RUNS (timed runs per tool and file, default 5).
set -euo pipefail

morvel=${1:?usage: $0 MORVEL_BINARY LARGE_DIR}
large=${2:?usage: $0 MORVEL_BINARY LARGE_DIR}
runs=${RUNS:-5}
command -v qpdf >/dev/null || { echo "qpdf is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (Debian package time)" >&2; exit 1; }
[ -n "${EPOCHREALTIME:-}" ] || { echo "bash 5 or later is needed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
ms() { local t0=${EPOCHREALTIME//[!0-9]/}; "$@" >/dev/null 2>&1 || true; local t1=${EPOCHREALTIME//[!0-9]/}; echo $(( (t1 - t0) / 1000 )); }

printf "%-36s %11s %9s %9s %8s %9s %9s %7s\n" file bytes deep_s qpdf_s qpdf/deep peak_MiB limit_MiB errors
for f in "$large"/large-*.pdf; do
    case $f in *.out.pdf) continue;; esac
    b=$(basename "$f" .pdf)
    "$morvel" optimize --classic "$f" "$work/$b.morvel.pdf"
    "$morvel" optimize --object-streams "$f" "$work/$b.morvel-compact.pdf"
    qpdf --linearize "$f" "$work/$b.qpdf.pdf" 2>/dev/null || true
    for lin in "$work/$b".*.pdf; do
        : > "$work/d"; : > "$work/q"
        for _ in $(seq "$runs"); do
            ms "$morvel" check --deep "$lin" >> "$work/d"
            ms qpdf --check-linearization "$lin" >> "$work/q"
        done
        /usr/bin/time -f "%M" -o "$work/peak" "$morvel" check --deep "$lin" >/dev/null 2>&1 || true
        errors=$("$morvel" check --deep --json "$lin" | grep -o '"errors": \[[^]]*\]' | grep -o '"code"' | wc -l || true)
        bytes=$(stat -c %s "$lin")
        d=$(median < "$work/d") q=$(median < "$work/q")
        awk -v n="$(basename "$lin")" -v b="$bytes" -v d="$d" -v q="$q" -v p="$(tail -n 1 "$work/peak")" -v e="$errors" \
            'BEGIN {printf "%-36s %11d %9.3f %9.3f %8.1f %9.1f %9.1f %7d\n", n, b, d/1000, q/1000, q/(d>0?d:1), p/1024, b/1048576+64, e}'
    done
done
