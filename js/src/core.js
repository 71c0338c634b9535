// The library's calls on a WebAssembly instance: bytes in, bytes (or a
// report) out. Shared by the Node and the browser entry points, which only
// differ in how they get the module's bytes.

const CODE_NAMES = [
  'MORVEL_OK', 'MORVEL_E_ARGUMENT', 'MORVEL_E_INPUT', 'MORVEL_E_TOO_LARGE', 'MORVEL_E_NO_MEMORY',
  'MORVEL_E_ENCRYPTED', 'MORVEL_E_SIGNED', 'MORVEL_E_NOT_PDF', 'MORVEL_E_OUTPUT', 'MORVEL_E_INPUT_CHANGED',
  'MORVEL_E_NOT_LINEARIZED', 'MORVEL_E_INTERNAL', 'MORVEL_E_PASSWORD',
];

const OBJECT_STREAMS = 1;
const ALLOW_SIGNED = 2;
// struct morvel_options in wasm32: size, flags, password, password_len.
const OPTIONS_BYTES = 16;

/** A failed call: message is the library's own text, code its MORVEL_E_* name. */
export class MorvelError extends Error {
  constructor(message, code) {
    super(message);
    this.name = 'MorvelError';
    this.code = code;
  }
}

// The module aborts only on a fault of its own; the instance is then
// replaced before the next call, since a trap can leave its stack and heap
// mid-change.
class Aborted extends Error {}

// The views on the memory are made afresh at every use, so its growth
// needs no notice.
function imports() {
  return {
    env: { emscripten_notify_memory_growth: () => {} },
    wasi_snapshot_preview1: {
      proc_exit: (status) => { throw new Aborted(`morvel: the WebAssembly module stopped (${status})`); },
    },
  };
}

const utf8 = new TextEncoder();
const fromUtf8 = new TextDecoder();

function bytesOf(input, what) {
  if (input instanceof Uint8Array) return input;
  if (input instanceof ArrayBuffer) return new Uint8Array(input);
  if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
  throw new TypeError(`morvel: ${what} must be a Uint8Array, an ArrayBuffer or another view of one`);
}

function passwordBytes(password) {
  if (password === undefined || password === null) return null;
  if (typeof password === 'string') return utf8.encode(password);
  return bytesOf(password, 'password');
}

/** An instance of the compiled module, made without blocking. */
export async function instantiate(module) {
  const made = await WebAssembly.instantiate(module, imports());
  made.exports._initialize();
  return made.exports;
}

/**
 * The calls, on an instance of a compiled module (WebAssembly.Module).
 * Each call copies its input into the instance's memory and releases all
 * it allocated there before it returns.
 */
export function bind(module, first) {
  let exports = first;

  // After a fault a new instance is made at the next call. Browsers refuse
  // to make a large one synchronously on their main thread: there the
  // caller is asked to load the module again.
  function instance() {
    if (exports) return exports;
    try {
      const made = new WebAssembly.Instance(module, imports());
      made.exports._initialize();
      exports = made.exports;
      return exports;
    } catch (e) {
      throw new MorvelError(`the WebAssembly instance failed and cannot be remade here (${e.message}): load the module again`, 'MORVEL_E_INTERNAL');
    }
  }

  const heap = () => new Uint8Array(exports.memory.buffer);
  const words = () => new DataView(exports.memory.buffer);

  function cString(ptr) {
    if (!ptr) return '';
    const h = heap();
    let end = ptr;
    while (h[end]) end++;
    return fromUtf8.decode(h.subarray(ptr, end));
  }

  function alloc(n) {
    const ptr = exports.malloc(Math.max(n, 1)) >>> 0;
    if (!ptr) throw new MorvelError('out of memory', 'MORVEL_E_NO_MEMORY');
    return ptr;
  }

  function failure() {
    const code = CODE_NAMES[exports.morvel_last_error_code()] ?? 'MORVEL_E_INTERNAL';
    return new MorvelError(cString(exports.morvel_last_error() >>> 0), code);
  }

  function warnings() {
    const list = [];
    const n = exports.morvel_warning_count();
    for (let i = 0; i < n; i++) {
      list.push({ code: cString(exports.morvel_warning_code(i) >>> 0), message: cString(exports.morvel_warning_text(i) >>> 0) });
    }
    return list;
  }

  // Runs fn with the input (and options) in the instance's memory; every
  // allocation made here is released, whatever fn does.
  function withInput(input, flags, password, fn) {
    instance();
    const bytes = bytesOf(input, 'input');
    const taken = [];
    try {
      const inPtr = alloc(bytes.length);
      taken.push(inPtr);
      heap().set(bytes, inPtr);
      const opts = alloc(OPTIONS_BYTES);
      taken.push(opts);
      let pwPtr = 0;
      if (password) {
        pwPtr = alloc(password.length);
        taken.push(pwPtr);
        heap().set(password, pwPtr);
      }
      const w = words();
      w.setUint32(opts, OPTIONS_BYTES, true);
      w.setUint32(opts + 4, flags, true);
      w.setUint32(opts + 8, pwPtr, true);
      w.setUint32(opts + 12, password ? password.length : 0, true);
      return fn(inPtr, bytes.length, opts, alloc, taken);
    } catch (e) {
      if (e instanceof Aborted || e instanceof WebAssembly.RuntimeError) {
        exports = null;
        throw new MorvelError(`${e.message}: the call failed inside the library`, 'MORVEL_E_INTERNAL');
      }
      throw e;
    } finally {
      if (exports) for (const p of taken) exports.free(p);
    }
  }

  function optimize(input, options = {}) {
    let flags = options.objectStreams === false ? 0 : OBJECT_STREAMS;
    if (options.allowSigned) flags |= ALLOW_SIGNED;
    return withInput(input, flags, passwordBytes(options.password), (inPtr, inLen, opts, allocate, taken) => {
      const outSlots = allocate(8);
      taken.push(outSlots);
      if (!exports.morvel_optimize_mem_opts(inPtr, inLen, outSlots, outSlots + 4, opts)) throw failure();
      const w = words();
      const outPtr = w.getUint32(outSlots, true);
      const outLen = w.getUint32(outSlots + 4, true);
      const result = heap().slice(outPtr, outPtr + outLen);
      exports.morvel_free(outPtr);
      if (options.onWarning) for (const warning of warnings()) options.onWarning(warning);
      return result;
    });
  }

  function check(input) {
    return withInput(input, 0, null, (inPtr, inLen) => exports.morvel_check_mem(inPtr, inLen) !== 0);
  }

  function checkDeep(input, options = {}) {
    return withInput(input, 0, passwordBytes(options.password), (inPtr, inLen, opts) => {
      const report = exports.morvel_check_deep_mem_opts(inPtr, inLen, opts) >>> 0;
      if (!report) throw failure();
      try {
        return JSON.parse(cString(report));
      } finally {
        exports.morvel_free(report);
      }
    });
  }

  function version() {
    return cString(instance().morvel_version() >>> 0);
  }

  return { optimize, check, checkDeep, version };
}
