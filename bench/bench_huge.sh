#!/bin/bash
# Inputs past 2 GiB: sparse files from make-huge-pdf.py (3 GiB with a
# cross-reference table, 3 GiB with a cross-reference stream and an object
# stream after 2^31, 4.5 GiB), each linearized in both forms with its time
# and peak memory (mapped pages count), then checked: qpdf's linearization
# and structure checks, the page count, the first and last pages rendered
# against the input's, and the deep check. The 4.5 GiB one must be refused
# before anything is written. Outputs are not sparse: about 13 GB of disk.
#
# usage: bench/bench_huge.sh MORVEL DIR
set -euo pipefail
morvel=$(realpath "$1")
dir=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dir"
cd "$dir"
python3 "$here/make-huge-pdf.py" huge-table.pdf
python3 "$here/make-huge-pdf.py" huge-stream.pdf --xref stream
python3 "$here/make-huge-pdf.py" huge-4g5.pdf --gib 4.5

page() {  # page PDF N PREFIX: the page rendered small, as a file name
  pdftoppm -r 20 -f "$2" -l "$2" -png "$1" "$3" 2>/dev/null
  ls "$3"-*.png
}

fail=0
for input in huge-table.pdf huge-stream.pdf; do
  pages=$(qpdf --show-npages "$input")
  for form in --classic --object-streams; do
    out=${input%.pdf}$form.out.pdf
    /usr/bin/time -f "%e %M" -o time.txt "$morvel" optimize "$form" "$input" "$out"
    read -r seconds kib < time.txt
    size=$(stat -c %s "$input")
    printf '%-18s %-17s %6.1f s  %6.2f GB peak (%.2fx the input)\n' "$input" "$form" "$seconds" \
      "$(echo "$kib * 1024 / 10^9" | bc -l)" "$(echo "$kib * 1024 / $size" | bc -l)"
    qpdf --check-linearization "$out" >/dev/null || { echo "  qpdf --check-linearization fails"; fail=1; }
    qpdf --check "$out" >/dev/null 2>&1 || { echo "  qpdf --check fails"; fail=1; }
    [ "$(qpdf --show-npages "$out")" = "$pages" ] || { echo "  page count differs"; fail=1; }
    for p in 1 "$pages"; do
      rm -f in-*.png out-*.png
      cmp -s "$(page "$input" "$p" in)" "$(page "$out" "$p" out)" || { echo "  page $p renders differently"; fail=1; }
    done
    "$morvel" check --deep "$out" >/dev/null || { echo "  the deep check finds errors"; fail=1; }
    rm -f "$out"
  done
done
if "$morvel" optimize huge-4g5.pdf huge-4g5.out.pdf 2>refusal.txt || [ -e huge-4g5.out.pdf ]; then
  echo "the 4.5 GiB input was not refused"; fail=1
fi
echo "4.5 GiB input: $(cat refusal.txt)"
rm -f in-*.png out-*.png time.txt refusal.txt
exit $fail
