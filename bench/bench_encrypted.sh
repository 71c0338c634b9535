#!/bin/bash
# Times `morvel optimize` on the 200 MB benchmark file and on copies of it
# that qpdf encrypts with AES-256 (revision 6) and RC4-128 (revision 3),
# both forms, and prints the best wall time and peak memory of each with
# its ratio to the unencrypted file's time.
#
# usage: bench/bench_encrypted.sh MORVEL_BINARY LARGE_DIR
#   LARGE_DIR  where make-large-pdfs.sh wrote large-200mb.pdf; the
#              encrypted copies are made there once (enc-*.pdf)
# Environment: RUNS (best of this many runs, default 5).
set -euo pipefail

morvel=${1:?usage: $0 MORVEL_BINARY LARGE_DIR}
large=${2:?usage: $0 MORVEL_BINARY LARGE_DIR}
runs=${RUNS:-5}
plain=$large/large-200mb.pdf
[ -f "$plain" ] || { echo "no $plain (run make-large-pdfs.sh $large)" >&2; exit 1; }
[ -n "${EPOCHREALTIME:-}" ] || { echo "bash 5 or later is needed" >&2; exit 1; }
[ -f "$large/enc-aes256.pdf" ] || qpdf --encrypt "" owner 256 -- "$plain" "$large/enc-aes256.pdf"
[ -f "$large/enc-rc4.pdf" ] || qpdf --allow-weak-crypto --encrypt "" owner 128 --use-aes=n -- "$plain" "$large/enc-rc4.pdf"
[ -f "$large/enc-aes128.pdf" ] || qpdf --encrypt "" owner 128 --use-aes=y -- "$plain" "$large/enc-aes128.pdf"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "seconds kib": the best wall time over the runs, then one more run's peak RSS.
measure() {
    local best="" t0 t1 t
    for _ in $(seq "$runs"); do
        rm -f "$work/out.pdf"
        t0=${EPOCHREALTIME//[!0-9]/}
        "$morvel" optimize "$@" "$work/out.pdf" >/dev/null 2>&1
        t1=${EPOCHREALTIME//[!0-9]/}
        t=$((t1 - t0))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    rm -f "$work/out.pdf"
    /usr/bin/time -f "%M" -o "$work/time" "$morvel" optimize "$@" "$work/out.pdf" >/dev/null 2>&1
    echo "$best $(cat "$work/time")"
}

printf '%-16s %-8s %8s %6s %9s\n' file form seconds ratio "peak MiB"
for form in --classic --object-streams; do
    read -r base base_kib < <(measure $form "$plain")
    for f in large-200mb enc-aes256 enc-rc4 enc-aes128; do
        if [ "$f" = large-200mb ]; then t=$base kib=$base_kib; else read -r t kib < <(measure $form "$large/$f.pdf"); fi
        awk -v f="$f" -v form="$form" -v t="$t" -v b="$base" -v k="$kib" \
            'BEGIN { printf "%-16s %-8s %8.3f %6.2f %9.0f\n", f, (form == "--classic" ? "classic" : "compact"), t / 1e6, t / b, k / 1024 }'
    done
done
