// Types of the morvel package (the same for Node and the browser).

/** What `optimize` and `checkDeep` accept as a document. */
export type Bytes = Uint8Array | ArrayBuffer | ArrayBufferView;

export interface OptimizeOptions {
  /** The compact form (object and cross-reference streams), the default; false asks for the classic form. */
  objectStreams?: boolean;
  /** Rewrite a signed document anyway (its signatures will no longer verify). */
  allowSigned?: boolean;
  /** An encrypted document's user or owner password (a string is taken as UTF-8). */
  password?: string | Bytes;
  /** Called once for each repair the library made to the input. */
  onWarning?: (warning: { code: string; message: string }) => void;
}

export interface DeepCheckReport {
  /** True when `errors` is empty. */
  linearized: boolean;
  errors: { code: string; message: string }[];
  warnings: { code: string; message: string }[];
  facts: Record<string, unknown>;
}

/** A failed call: `message` is the library's text, `code` its MORVEL_E_* name. */
export class MorvelError extends Error {
  code:
    | 'MORVEL_E_ARGUMENT' | 'MORVEL_E_INPUT' | 'MORVEL_E_TOO_LARGE' | 'MORVEL_E_NO_MEMORY'
    | 'MORVEL_E_ENCRYPTED' | 'MORVEL_E_SIGNED' | 'MORVEL_E_NOT_PDF' | 'MORVEL_E_OUTPUT'
    | 'MORVEL_E_INPUT_CHANGED' | 'MORVEL_E_NOT_LINEARIZED' | 'MORVEL_E_INTERNAL' | 'MORVEL_E_PASSWORD';
}

/**
 * Loads the WebAssembly module, once; the other calls need it done. In a
 * browser it is fetched from beside the package's files unless `source`
 * (a URL, the module's bytes or a compiled module) says otherwise.
 */
export function init(source?: string | URL | Bytes | WebAssembly.Module): Promise<void>;

/** The linearized form of a PDF document. Throws MorvelError. */
export function optimize(input: Bytes, options?: OptimizeOptions): Uint8Array;

/** Whether a document is linearized (its first bytes say so and hold together). */
export function check(input: Bytes): boolean;

/** The deep check: whether the document works as a linearized file in real viewers. */
export function checkDeep(input: Bytes, options?: { password?: string | Bytes }): DeepCheckReport;

/** The library's version, for example "0.3.0". */
export function version(): string;
