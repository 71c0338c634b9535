#!/usr/bin/env bash
# The JavaScript package's tests: builds the WebAssembly module, installs
# the test's one dependency (playwright-core, from the npm registry, which
# drives the system's chromium), then runs the corpus and browser tests
# with `node --test` and the npm package test.
#   js/test/run.sh NATIVE_BUILD_DIR [WASM_BUILD_DIR]
set -euo pipefail
native=$(realpath "${1:?usage: js/test/run.sh NATIVE_BUILD_DIR [WASM_BUILD_DIR]}")
js=$(cd "$(dirname "$0")/.." && pwd)
root=$(dirname "$js")
"$js/build-wasm.sh" "${2:-$root/build/wasm}"
(cd "$js" && npm ci --no-audit --no-fund --silent)
export MORVEL_CLI=$native/morvel
(cd "$js" && node --test test/)
"$js/test/package.sh" "$MORVEL_CLI"
