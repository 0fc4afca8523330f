// The page's figures, in headless Chromium (a benchmark: nothing here
// passes or fails):
//  - the whole demo at 60 fps on the page's stepped clock (?bench) on each
//    device, frames per second, beside the native build's 128-bit kernels
//    on one thread (ZORVI_SOFT_SIMD=sse4 zorvi-capture --null --threads 1),
//    run at the same time;
//  - how long after the start click the first frame is shown;
//  - the whole transfer (every file of the site, gzip-compressed as a server
//    would send it).
//
//   node bench/web/page_bench.mjs SITE_DIR CAPTURE_TOOL DATA_DIR
import { execFile } from 'node:child_process';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { gzipSync } from 'node:zlib';
import { launch, serve } from '../../tests/web/browser.mjs';

const [site, capture, data] = process.argv.slice(2);
const server = await serve(site);

async function pageBench(device) {
  const browser = await launch(['--disable-hang-monitor']);
  const page = await browser.newPage();
  await page.goto(`${server.url}/?bench&fps=60&device=${device}`);
  await page.waitForFunction(() => window.zorvi && window.zorvi.done, { timeout: 0, polling: 1000 });
  const fps = await page.evaluate(() => window.zorvi.bench);
  await browser.close();
  return fps;
}

async function nativeBench() {
  const frames = 15690;  // 261.5 s at 60 fps
  const start = Date.now();
  await promisify(execFile)(capture, ['--quiet', '--null', '--threads', '1', '--data', data],
                            { env: { ...process.env, ZORVI_SOFT_SIMD: 'sse4' } });
  return frames / ((Date.now() - start) / 1000);
}

const [web, native] = await Promise.all([pageBench('soft'), nativeBench()]);
console.log(`reference device, one thread, whole demo at 60 fps: page ${web.toFixed(1)} fps, ` +
            `native 128-bit ${native.toFixed(1)} fps, ratio ${(web / native).toFixed(2)}`);
console.log(`gl device on the page's WebGL2: ${(await pageBench('gl')).toFixed(1)} fps`);

const browser = await launch(['--autoplay-policy=no-user-gesture-required']);
for (const device of ['gl', 'soft']) {
  const page = await browser.newPage();
  await page.goto(`${server.url}/?device=${device}`);
  await page.waitForFunction(() => window.zorvi.done);
  await page.click('#play');
  const ms = await page.evaluate(() => new Promise((done) => {
    const look = () => (window.zorvi.frames() > 0 ? done(performance.now() - window.zorvi.clickedAt)
                                                  : requestAnimationFrame(look));
    look();
  }));
  console.log(`first frame on ${device}: ${ms.toFixed(0)} ms after the click`);
  await page.close();
}
await browser.close();
server.close();

let raw = 0, sent = 0;
const walk = (dir) => {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) walk(path);
    else {
      const bytes = readFileSync(path);
      raw += bytes.length;
      sent += gzipSync(bytes, { level: 9 }).length;
    }
  }
};
walk(site);
console.log(`the whole transfer: ${(sent / 1e6).toFixed(2)} MB compressed (${(raw / 1e6).toFixed(2)} MB of files)`);
