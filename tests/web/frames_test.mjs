// The page's exact mode in headless Chromium against the native capture
// tool: the reference device's frame at each moment, byte for byte; the gl
// device's (WebGL2) within kMinPsnr of it; and "auto" taking gl, as it does
// wherever the browser makes a WebGL2 context.
//
//   node tests/web/frames_test.mjs SITE_DIR CAPTURE_TOOL DATA_DIR
//
// Serves SITE_DIR on 127.0.0.1, renders every moment natively with
// CAPTURE_TOOL and in the page, and compares the PNG files (the gl frames
// decoded by the browser).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, serve } from './browser.mjs';

const [site, capture, data] = process.argv.slice(2);
const fps = '2';
// Both sequences, the time warp, the closing pictures.
const moments = ['20', '50', '95.5', '100', '130', '160', '200', '240'];
// As the native gl tests ask of the gl device against the reference device.
const kMinPsnr = 40;

const work = mkdtempSync(join(tmpdir(), 'zorvi-web-'));
const server = await serve(site);
const browser = await launch();
let passed = 0, failed = 0;

// The frame at `at` on `device` in a page of its own: its PNG bytes (null
// with `error`), the line saying which device was made, the page's lines
// and the milliseconds from that line to the frame. The page is left open
// for `use` (page, the frame as a data URL), whose answer comes back as
// `result`.
async function render(at, device, use = null) {
  const page = await browser.newPage();
  const logs = [];
  let deviceLine = '', made = 0;
  page.on('console', (m) => {
    logs.push(m.text());
    if (m.text().startsWith('device: ')) [deviceLine, made] = [m.text(), Date.now()];
  });
  try {
    await page.goto(`${server.url}/?at=${at}&fps=${fps}&device=${device}`);
    await page.waitForFunction(() => window.zorvi && window.zorvi.done, { timeout: 240000, polling: 50 });
    const ms = Date.now() - made;
    const error = await page.evaluate(() => window.zorvi.error);
    const url = error ? null : await page.evaluate(() => window.zorvi.frame());
    const png = url ? Buffer.from(url.split(',')[1], 'base64') : null;
    const result = url && use ? await use(page, url) : null;
    return { png, error, deviceLine, logs, ms, result };
  } finally {
    await page.close();
  }
}

// PSNR over R, G and B of two PNG files as the browser decodes them (no
// colour management), as the native gl tests measure it; null when their
// sizes differ.
function psnr(page, a, b) {
  return page.evaluate(async (a, b) => {
    const pixels = async (url) => {
      const blob = await (await fetch(url)).blob();
      const image = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
      const context = new OffscreenCanvas(image.width, image.height).getContext('2d');
      context.drawImage(image, 0, 0);
      return context.getImageData(0, 0, image.width, image.height);
    };
    const [p, q] = [await pixels(a), await pixels(b)];
    if (p.width !== q.width || p.height !== q.height) return null;
    let sum = 0;
    for (let i = 0; i < p.data.length; i += 4)
      for (let c = 0; c < 3; c++) sum += (p.data[i + c] - q.data[i + c]) ** 2;
    return sum === 0 ? 'inf' : 10 * Math.log10((255 * 255 * 3 * p.width * p.height) / sum);
  }, a, b);
}

function report(ok, what, r) {
  if (ok) {
    passed++;
    console.log(`ok ${what}`);
    return;
  }
  failed++;
  console.log(`FAILED ${what}`);
  for (const l of r.logs) console.log(`  page: ${l}`);
}

// The gl device's frame at `at` against the capture tool's: PSNR and the
// device the page made.
async function checkGl(at, device, nativeUrl) {
  const r = await render(at, device, (page, url) => psnr(page, nativeUrl, url));
  const db = r.result;
  const onGl = r.deviceLine.startsWith('device: gl, ');
  const ok = !r.error && onGl && db !== null && (db === 'inf' || db >= kMinPsnr);
  const figure = db === null ? 'a frame of another size' : db === 'inf' ? 'identical' : `PSNR ${db.toFixed(1)} dB`;
  report(ok, `${at} s, device=${device}: ${r.error ? r.error : onGl ? figure : `not on gl (${r.deviceLine})`}` +
    `${r.error ? '' : `, ${r.ms} ms`}`, r);
}

try {
  await Promise.all(moments.map(async (at) => {
    const native = join(work, `native_${at}.png`);
    execFileSync(capture, ['--quiet', '--data', data, '--fps', fps, '--at', at, '--png', native]);
    const nativePng = readFileSync(native);
    const soft = await render(at, 'soft');
    report(soft.png && soft.png.equals(nativePng),
      `${at} s, device=soft: ${soft.error ? soft.error : soft.png.equals(nativePng)
        ? `${soft.png.length} bytes, the same as the capture tool's, ${soft.ms} ms`
        : 'the PNG differs from the capture tool\'s'}`, soft);
    const nativeUrl = 'data:image/png;base64,' + nativePng.toString('base64');
    await checkGl(at, 'gl', nativeUrl);
    if (at === moments[0]) await checkGl(at, 'auto', nativeUrl);
  }));
} finally {
  await browser.close();
  server.close();
  rmSync(work, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
