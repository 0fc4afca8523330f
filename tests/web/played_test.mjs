// The played demo in headless Chromium: the music heard and the frames on
// its clock, Escape and the end page, and the bad situations a user can
// meet, as rows of one table.
//
//   node tests/web/played_test.mjs SITE_DIR
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, serve } from './browser.mjs';

const site = process.argv[2];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const mesh = readFileSync(join(site, 'data', 'torus.j!'));

// Each row: what the server hides or changes, whether the browser may play
// sound without a gesture, and what must hold.
// Five seconds of play: the clock runs, the music is heard, the demo's time
// stays within 50 ms of the music heard, the pointer is hidden over the
// picture, and frames are shown.
const playedRun = async (page) => {
  let loudest = 0, worst = 0;
  for (let i = 0; i < 20; i++) {
    await sleep(250);
    // The music heard, from the module player's own position (it says
    // where it renders, the output's latency ahead of what is heard).
    const s = await page.evaluate(() => ({
      clock: window.zorvi.clock(), level: window.zorvi.sound.level(),
      heard: window.zorvi.sound.playerPosition() - window.zorvi.sound.latency(),
    }));
    loudest = Math.max(loudest, s.level);
    if (s.heard > 0.1) worst = Math.max(worst, Math.abs(s.clock - s.heard));
  }
  const clock = await page.evaluate(() => window.zorvi.clock());
  if (!(clock > 4)) return `the clock reads ${clock} s after 5 s of play`;
  if (!(loudest > 0.01)) return `the output is silent (loudest ${loudest.toFixed(4)})`;
  if (!(worst <= 0.05)) return `the demo's time strays ${(1000 * worst).toFixed(0)} ms from the music heard`;
  const { frames, cursor } = await page.evaluate(() => ({
    frames: window.zorvi.frames(), cursor: getComputedStyle(document.getElementById('canvas')).cursor,
  }));
  if (cursor !== 'none') return `the pointer over the picture is "${cursor}", not hidden`;
  return frames > 60 ? null : `${frames} frames shown in 5 s`;
};

const rows = [
  { name: 'a played run (auto: gl on WebGL2): the music is heard and the frames follow it', check: playedRun },
  { name: 'a played run on the reference device', query: '?device=soft', check: playedRun },
  {
    name: 'Escape ends the run and the end page appears',
    check: async (page) => {
      await sleep(1000);
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => window.zorvi.ended === true, { timeout: 10000 }).catch(() => {});
      const shown = await page.evaluate(() => window.zorvi.ended === true && !document.getElementById('ended').hidden);
      return shown ? null : 'no end page after Escape';
    },
  },
  {
    name: 'a missing picture is named once and the run goes on',
    overrides: { '/data/grid.bmp': null },
    check: async (page) => {
      await sleep(1500);
      const { lines, clock } = await page.evaluate(() => ({ lines: window.zorvi.log, clock: window.zorvi.clock() }));
      const named = lines.filter((l) => l.includes('grid.bmp'));
      if (named.length !== 1) return `grid.bmp named ${named.length} times: ${JSON.stringify(lines)}`;
      return clock > 0.5 ? null : `the run does not go on (clock ${clock} s)`;
    },
  },
  {
    name: 'a damaged mesh is named once and the run goes on',
    overrides: { '/data/torus.j!': mesh.subarray(0, 100) },
    check: async (page) => {
      await sleep(1500);
      const { lines, clock } = await page.evaluate(() => ({ lines: window.zorvi.log, clock: window.zorvi.clock() }));
      const named = lines.filter((l) => l.includes('torus.j!'));
      if (named.length !== 1) return `torus.j! named ${named.length} times: ${JSON.stringify(lines)}`;
      return clock > 0.5 ? null : `the run does not go on (clock ${clock} s)`;
    },
  },
  {
    name: 'no module: said once, the wall clock runs, silently',
    overrides: { '/data/zorvi.xm': null },
    check: async (page) => {
      await sleep(2000);
      const { lines, clock, level } = await page.evaluate(() => ({
        lines: window.zorvi.log, clock: window.zorvi.clock(), level: window.zorvi.sound.level(),
      }));
      const said = lines.filter((l) => l.includes('zorvi.xm'));
      if (said.length !== 1) return `the module named ${said.length} times: ${JSON.stringify(lines)}`;
      if (!(clock > 1.5)) return `the wall clock does not run (clock ${clock} s after 2 s)`;
      return level === 0 ? null : `sound without a module (level ${level})`;
    },
  },
  {
    name: 'no WebGL2: the reference device on a 2D canvas, said once',
    args: ['--autoplay-policy=no-user-gesture-required', '--disable-webgl'],
    check: async (page) => {
      await sleep(1500);
      const { lines, frames, width } = await page.evaluate(() => ({
        lines: window.zorvi.log, frames: window.zorvi.frames(), width: document.getElementById('canvas').width,
      }));
      const device = lines.filter((l) => l.startsWith('device: '));
      if (device.length !== 1 || !device[0].startsWith('device: soft')) return `device lines: ${JSON.stringify(device)}`;
      if (width !== 640) return `the canvas is ${width} pixels wide, not the 2D canvas's 640`;
      return frames > 10 ? null : `${frames} frames shown`;
    },
  },
  {
    name: 'sound not allowed without a gesture: the run starts on a click',
    args: [],
    check: async (page) => {
      await sleep(2000);
      const clock = await page.evaluate(() => window.zorvi.clock());
      return clock > 1 ? null : `the clock reads ${clock} s, 2 s after the click`;
    },
  },
];

let passed = 0, failed = 0;
// One browser per set of flags; by default sound may play without a gesture.
const browsers = new Map();
const browserFor = async (args) => {
  const key = args.join(' ');
  if (!browsers.has(key)) browsers.set(key, await launch(args));
  return browsers.get(key);
};
try {
  for (const row of rows) {
    const server = await serve(site, 0, row.overrides || {});
    const page = await (await browserFor(row.args || ['--autoplay-policy=no-user-gesture-required'])).newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    let why;
    try {
      await page.goto(`${server.url}/${row.query || ''}`);
      await page.waitForFunction(() => window.zorvi && window.zorvi.done, { timeout: 60000 });
      // A real click (a user gesture) on the Play button.
      await page.click('#play');
      why = await row.check(page);
      if (!why && errors.length) why = 'page errors: ' + errors.join('; ');
    } catch (e) {
      why = String(e);
    }
    await page.close();
    server.close();
    if (why) {
      failed++;
      console.log(`FAILED ${row.name}: ${why}`);
    } else {
      passed++;
      console.log(`ok ${row.name}`);
    }
  }
} finally {
  for (const b of browsers.values()) await b.close();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
