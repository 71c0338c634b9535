#!/usr/bin/env bash
# Builds the WebAssembly module with Debian's emscripten package (no
# toolchain download) and puts it in js/dist/morvel.wasm.
#   js/build-wasm.sh [BUILD_DIR]     (default: build/wasm)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build/wasm}
command -v emcmake >/dev/null || { echo "build-wasm.sh: emcmake not found (apt-get install emscripten)" >&2; exit 1; }
# Debian's emscripten runs its JavaScript tools with the system's node and
# finds acorn among Debian's node modules; a node from elsewhere looks
# only in its own places.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
# The system libraries emscripten builds on first use go into its cache;
# where that is not writable (an ordinary user), beside the build.
if [ -z "${EM_CACHE:-}" ] && [ ! -w /usr/share/emscripten/cache ]; then
    export EM_CACHE=$build/em-cache
    mkdir -p "$EM_CACHE"
fi
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
emcmake cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target morvel_wasm
mkdir -p "$here/dist"
cp "$build/morvel.wasm" "$here/dist/morvel.wasm"
echo "js/dist/morvel.wasm: $(stat -c %s "$here/dist/morvel.wasm") bytes"
