// Every corpus file through the WebAssembly build and through the native
// command (MORVEL_CLI), in both forms: the outputs must be the same bytes,
// the failures the same messages (the native one names the file where the
// in-memory call says '<memory>'), and the deep check must report the same.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { check, checkDeep, init, optimize } from '../src/node.js';

const corpus = process.env.MORVEL_CORPUS_DIR ?? new URL('../../../shared/corpus', import.meta.url).pathname;
const cli = process.env.MORVEL_CLI;
const files = existsSync(corpus) ? readdirSync(corpus).filter((f) => f.endsWith('.pdf')).sort() : [];
const skip = !cli ? 'MORVEL_CLI names no native command' : files.length === 0 ? `no corpus at ${corpus}` : false;

// The native command's JSON lines, by input path.
function nativeRun(args) {
  let out;
  try {
    out = execFileSync(cli, args, { encoding: 'utf8', maxBuffer: 1 << 28, stdio: ['ignore', 'pipe', 'ignore'] });
  } catch (e) {
    out = e.stdout; // some files failed: the command exits 1 and still reports each
  }
  const byPath = new Map();
  for (const line of out.split('\n').filter(Boolean)) {
    const r = JSON.parse(line);
    byPath.set(r.path, r);
  }
  return byPath;
}

const atMemory = (reason, path) => reason.split(`'${path}'`).join("'<memory>'");

describe('the WebAssembly build against the native library', { skip }, () => {
  let work;
  before(async () => {
    await init();
    work = mkdtempSync(join(tmpdir(), 'morvel-wasm-'));
  });
  after(() => work && rmSync(work, { recursive: true, force: true }));

  for (const [form, flag, objectStreams] of [['classic', '--classic', false], ['compact', '--object-streams', true]]) {
    test(`every corpus file, ${form} form`, () => {
      const dir = join(work, form);
      mkdirSync(dir);
      const paths = files.map((f) => join(corpus, f));
      const native = nativeRun(['optimize', '--json', '-q', flag, '-o', dir, ...paths]);
      let written = 0;
      for (const path of paths) {
        const want = native.get(path);
        assert.ok(want, `no native result for ${path}`);
        const input = readFileSync(path);
        if (want.ok) {
          const got = optimize(input, { objectStreams });
          const expected = readFileSync(join(dir, path.split('/').pop()));
          assert.ok(Buffer.from(got).equals(expected), `${path}: ${got.length} bytes, native ${expected.length}`);
          assert.ok(check(got), `${path}: output not linearized`);
          written++;
        } else {
          assert.throws(() => optimize(input, { objectStreams }), (e) => {
            assert.equal(e.name, 'MorvelError');
            assert.equal(e.message, atMemory(want.reason, path), path);
            return true;
          }, `${path}: native failed (${want.reason})`);
        }
      }
      assert.ok(written > files.length * 0.9, `only ${written} of ${files.length} written`);
    });
  }

  test('the deep check of every corpus file', () => {
    const paths = files.map((f) => join(corpus, f));
    const native = nativeRun(['check', '--deep', '--json', ...paths]);
    for (const path of paths) {
      const want = native.get(path);
      const input = readFileSync(path);
      if (!want.ok && want.linearized === undefined) {
        assert.throws(() => checkDeep(input), (e) => e.message === atMemory(want.reason, path), path);
        continue;
      }
      const got = checkDeep(input);
      for (const key of ['linearized', 'errors', 'warnings', 'facts'])
        assert.deepEqual(got[key], want[key], `${path}: ${key}`);
    }
  });
});
