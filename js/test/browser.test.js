// The example page in a real browser (Debian's chromium, headless, driven
// by playwright-core): a PDF picked in the file input is linearized on the
// page and offered for download; the downloaded bytes must be the native
// command's output (MORVEL_CLI). Served over HTTP from a server started
// here, as a web page would be.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const browserPath = process.env.CHROMIUM ?? '/usr/bin/chromium';
const cli = process.env.MORVEL_CLI;
const root = fileURLToPath(new URL('..', import.meta.url));
const sample = fileURLToPath(new URL('../../examples/sample.pdf', import.meta.url));

let chromium = null;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  // not installed: skipped below
}
const skip = !chromium ? 'playwright-core is not installed (npm ci in js/)'
  : !existsSync(browserPath) ? `no browser at ${browserPath}`
  : !cli ? 'MORVEL_CLI names no native command' : false;

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };

// The package's folder over HTTP, nothing outside it.
function serve() {
  const server = createServer((req, res) => {
    const path = normalize(join(root, decodeURIComponent(new URL(req.url, 'http://x').pathname)));
    if (!path.startsWith(root) || !existsSync(path)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[extname(path)] ?? 'application/octet-stream' });
    res.end(readFileSync(path));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

describe('the example page in headless Chromium', { skip }, () => {
  let server, browser, work;
  before(async () => {
    server = await serve();
    browser = await chromium.launch({ executablePath: browserPath, headless: true, args: ['--no-sandbox'] });
    work = mkdtempSync(join(tmpdir(), 'morvel-browser-'));
  });
  after(async () => {
    await browser?.close();
    server?.close();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  for (const [form, classic, flag] of [['compact', false, '--object-streams'], ['classic', true, '--classic']]) {
    test(`a picked file is linearized and downloaded, ${form} form`, async () => {
      const page = await browser.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.goto(`http://127.0.0.1:${server.address().port}/example/index.html`);
      await page.waitForFunction(() => document.getElementById('status').textContent === 'Ready.');
      await page.setInputFiles('#file', sample);
      if (classic) await page.check('#classic');
      await page.click('#go');
      await page.waitForSelector('#save:not([hidden])');
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
      assert.equal(download.suggestedFilename(), 'sample-linearized.pdf');
      const saved = join(work, `${form}.pdf`);
      await download.saveAs(saved);
      const expected = join(work, `${form}-native.pdf`);
      execFileSync(cli, ['optimize', '-q', flag, sample, expected]);
      assert.ok(readFileSync(saved).equals(readFileSync(expected)), 'downloaded bytes differ from the native output');
      assert.match(await page.textContent('#status'), /linearized: true$/);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  test('a file that is no PDF gets the library\'s message', async () => {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/example/index.html`);
    await page.waitForFunction(() => document.getElementById('status').textContent === 'Ready.');
    await page.setInputFiles('#file', { name: 'junk.pdf', mimeType: 'application/pdf', buffer: Buffer.from('not a PDF') });
    await page.click('#go');
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('junk.pdf:'));
    assert.equal(await page.textContent('#status'),
      "junk.pdf: no valid PDF objects found in '<memory>' (MORVEL_E_NOT_PDF)");
    assert.ok(await page.isHidden('#save'));
    await page.close();
  });
});
