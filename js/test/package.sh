#!/usr/bin/env bash
# The npm package as a user gets it: 'npm pack' in js/, installed offline
# into an empty folder, used by a three-line script on examples/sample.pdf;
# its output must be the native command's (MORVEL_CLI).
#   js/test/package.sh MORVEL_CLI
set -euo pipefail
cli=$(realpath "$1")
js=$(cd "$(dirname "$0")/.." && pwd)
sample=$(dirname "$js")/examples/sample.pdf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

[ -f "$js/dist/morvel.wasm" ] || { echo "package.sh: no js/dist/morvel.wasm: run js/build-wasm.sh" >&2; exit 1; }
tarball=$(cd "$js" && npm pack --silent --pack-destination "$work")
echo "packed $tarball: $(stat -c %s "$work/$tarball") bytes"
tar -tzf "$work/$tarball" | sort > "$work/contents"
grep -qx 'package/dist/morvel.wasm' "$work/contents"
! grep -q 'node_modules\|/test/' "$work/contents"

mkdir "$work/app"
cd "$work/app"
echo '{"name": "app", "private": true, "type": "module"}' > package.json
npm install --offline --no-audit --no-fund --silent "$work/$tarball"
cp "$sample" sample.pdf
cat > linearize.js <<'JS'
import { init, optimize } from 'morvel'; import { readFileSync, writeFileSync } from 'node:fs';
await init();
writeFileSync('out.pdf', optimize(readFileSync('sample.pdf')));
JS
node linearize.js
"$cli" optimize -q sample.pdf native.pdf
cmp out.pdf native.pdf
echo "package: installed offline, linearized sample.pdf ($(stat -c %s out.pdf) bytes), same bytes as the native command"
