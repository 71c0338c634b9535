// Times the WebAssembly build in Node against the native command and
// `qpdf --linearize`, on the corpus and on given large files.
//
// usage: node bench/bench_wasm.mjs MORVEL_BINARY [FILE...]
//   MORVEL_BINARY  the native command (build/release/morvel)
//   FILE           more inputs, e.g. make-large-pdfs.sh's large-2000p.pdf
// Environment: CORPUS (default ../shared/corpus beside the checkout), RUNS
// (best of this many runs, default 3). js/dist/morvel.wasm must be built.
//
// The WebAssembly calls run in this process once the module is loaded
// (bytes in memory to bytes in memory, what a Node service does); the
// native command and qpdf are timed as whole processes reading and
// writing files, started from here. Loading the module (a Node process
// started, the module compiled) is timed apart: it is paid once.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { init, optimize } from '../js/src/node.js';

const [cli, ...extra] = process.argv.slice(2);
if (!cli) {
  console.error('usage: node bench/bench_wasm.mjs MORVEL_BINARY [FILE...]');
  process.exit(2);
}
const corpus = process.env.CORPUS ?? new URL('../../shared/corpus', import.meta.url).pathname;
const runs = Number(process.env.RUNS ?? 3);
const work = mkdtempSync(join(tmpdir(), 'bench-wasm-'));
const out = join(work, 'out.pdf');

function best(fn) {
  let fastest = Infinity;
  for (let i = 0; i < runs; i++) {
    const t0 = process.hrtime.bigint();
    if (!fn()) return null;
    fastest = Math.min(fastest, Number(process.hrtime.bigint() - t0) / 1e6);
  }
  return fastest;
}

function succeeds(cmd, args) {
  try {
    execFileSync(cmd, args, { stdio: 'ignore' });
    return true;
  } catch (e) {
    // qpdf exits 3 when it wrote the output with warnings
    return e.status === 3 && statSync(out, { throwIfNoEntry: false })?.size > 0;
  }
}

const t0 = process.hrtime.bigint();
execFileSync(process.execPath, ['--input-type=module', '-e',
  `import { init } from ${JSON.stringify(new URL('../js/src/node.js', import.meta.url).href)}; await init();`]);
const loadMs = Number(process.hrtime.bigint() - t0) / 1e6;
await init();

function row(path) {
  const bytes = readFileSync(path);
  const wasm = {};
  for (const [form, objectStreams] of [['compact', true], ['classic', false]]) {
    wasm[form] = best(() => {
      try {
        return optimize(bytes, { objectStreams }).length > 0;
      } catch {
        return false;
      }
    });
  }
  const native = best(() => succeeds(cli, ['optimize', '-q', path, out]));
  const qpdf = best(() => succeeds('qpdf', ['--linearize', path, out]));
  return { path, size: bytes.length, ...wasm, native, qpdf };
}

const fmt = (ms) => (ms === null ? '-' : ms.toFixed(1));
function report(title, rows) {
  const all = rows.filter((r) => r.compact !== null && r.classic !== null && r.native !== null && r.qpdf !== null);
  const sum = (k) => all.reduce((s, r) => s + r[k], 0);
  console.log(`\n${title}: ${all.length} files that all three write, ${(all.reduce((s, r) => s + r.size, 0) / 1e6).toFixed(2)} MB`);
  console.log('  ms total: wasm compact %s, wasm classic %s, native command %s, qpdf --linearize %s',
    fmt(sum('compact')), fmt(sum('classic')), fmt(sum('native')), fmt(sum('qpdf')));
  console.log('  qpdf / wasm compact: %sx;  qpdf / wasm classic: %sx;  wasm compact / native: %sx',
    (sum('qpdf') / sum('compact')).toFixed(1), (sum('qpdf') / sum('classic')).toFixed(1),
    (sum('compact') / sum('native')).toFixed(2));
}

console.log(`loading the module in a new Node process: ${loadMs.toFixed(0)} ms (once per process)`);
const files = readdirSync(corpus).filter((f) => f.endsWith('.pdf')).sort().map((f) => join(corpus, f));
report('corpus', files.map(row));
for (const path of extra) {
  const r = row(path);
  console.log(`\n${path} (${(r.size / 1e6).toFixed(1)} MB): wasm compact ${fmt(r.compact)} ms, classic ${fmt(r.classic)} ms, ` +
    `native ${fmt(r.native)} ms, qpdf ${fmt(r.qpdf)} ms: qpdf / wasm compact ${(r.qpdf / r.compact).toFixed(1)}x, ` +
    `/ classic ${(r.qpdf / r.classic).toFixed(1)}x`);
}
rmSync(work, { recursive: true, force: true });
