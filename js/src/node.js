// The package in Node: the module's bytes read from beside this file.
import { readFile } from 'node:fs/promises';

import { bind, instantiate, MorvelError } from './core.js';
import { facade } from './facade.js';

export { MorvelError };

async function load(source) {
  const bytes = source ?? (await readFile(new URL('../dist/morvel.wasm', import.meta.url)));
  const module = bytes instanceof WebAssembly.Module ? bytes : await WebAssembly.compile(bytes);
  return bind(module, await instantiate(module));
}

export const { init, optimize, check, checkDeep, version } = facade(load);
