// The page's exact mode in headless Chromium against the native capture
// tool: the reference device's frame at each moment, byte for byte.
//
//   node tests/web/frames_test.mjs SITE_DIR CAPTURE_TOOL DATA_DIR
//
// Serves SITE_DIR on 127.0.0.1, renders every moment natively with
// CAPTURE_TOOL and in the page, and compares the PNG files.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, serve } from './browser.mjs';

const [site, capture, data] = process.argv.slice(2);
const fps = '2';
// Both sequences, the time warp, the closing pictures.
const moments = ['20', '50', '95.5', '100', '130', '160', '200', '240'];

const work = mkdtempSync(join(tmpdir(), 'zorvi-web-'));
const server = await serve(site);
const browser = await launch();
let passed = 0, failed = 0;
try {
  await Promise.all(moments.map(async (at) => {
    const native = join(work, `native_${at}.png`);
    execFileSync(capture, ['--quiet', '--data', data, '--fps', fps, '--at', at, '--png', native]);
    const page = await browser.newPage();
    const logs = [];
    page.on('console', (m) => logs.push(m.text()));
    await page.goto(`${server.url}/?at=${at}&fps=${fps}&device=soft`);
    await page.waitForFunction(() => window.zorvi && window.zorvi.done, { timeout: 240000, polling: 200 });
    const error = await page.evaluate(() => window.zorvi.error);
    const url = error ? null : await page.evaluate(() => window.zorvi.frame());
    await page.close();
    const web = url ? Buffer.from(url.split(',')[1], 'base64') : null;
    if (web && web.equals(readFileSync(native))) {
      passed++;
      console.log(`ok ${at} s: ${web.length} bytes, the same as the capture tool's`);
    } else {
      failed++;
      console.log(`FAILED ${at} s: ${error ? error : 'the PNG differs from the capture tool\'s'}`);
      for (const l of logs) console.log(`  page: ${l}`);
    }
  }));
} finally {
  await browser.close();
  server.close();
  rmSync(work, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
