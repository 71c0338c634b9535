// The package in a browser (or any host with fetch and no file system):
// the module fetched from beside this file, compiled while it arrives.
import { bind, instantiate, MorvelError } from './core.js';
import { facade } from './facade.js';

export { MorvelError };

async function compiled(source) {
  if (source instanceof WebAssembly.Module) return source;
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return WebAssembly.compile(source);
  const response = fetch(source ?? new URL('../dist/morvel.wasm', import.meta.url));
  if (WebAssembly.compileStreaming) {
    try {
      return await WebAssembly.compileStreaming(response);
    } catch {
      // A server that labels the file other than application/wasm: compiled from its bytes.
    }
  }
  const r = await response;
  if (!r.ok) throw new MorvelError(`cannot fetch the WebAssembly module: HTTP ${r.status}`, 'MORVEL_E_INPUT');
  return WebAssembly.compile(await r.arrayBuffer());
}

async function load(source) {
  const module = await compiled(source);
  return bind(module, await instantiate(module));
}

export const { init, optimize, check, checkDeep, version } = facade(load);
