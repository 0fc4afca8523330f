// The demo's page: downloads the data files (with a progress bar), then runs
// the WebAssembly build of the program, with its music, from a click or a
// key (browsers allow sound only after one). The program's window is the
// canvas, stretched over the page; Escape ends the run as natively, and the
// page then says so and offers to play again. F toggles full screen.
//
// ?device=soft|gl|auto chooses the device (auto: gl where WebGL2 exists).
// With ?at=T (and &fps=N or N/D, &device) it renders only the frame a run
// at that rate shows at T, as the capture tool makes it (the same bytes on
// the reference device), on a 640x480 canvas; window.zorvi.frame() then gives that frame as a
// PNG data URL and window.zorvi.done is true. With ?bench (and &fps,
// &device) it runs the whole demo on that clock with no output and prints
// frames per second.
import { makeSound } from './sound.js';
const query = new URLSearchParams(location.search);
const zorvi = (window.zorvi = { done: false, error: null, frame: null, log: [] });
const $ = (id) => document.getElementById(id);
// The stepped clock's rate and the device, for ?at and ?bench.
const fps = query.get('fps') || '60', device = query.get('device') || 'auto';

function say(text) {
  $('status').textContent = text;
}

// The program's lines (what the native program writes on stderr), shown
// over the picture for a while.
let linesTimer = 0;
function line(text) {
  zorvi.log.push(text);
  console.warn(text);
  $('lines').textContent += text + '\n';
  clearTimeout(linesTimer);
  linesTimer = setTimeout(() => { $('lines').textContent = ''; }, 10000);
}

// Every data file into the module's file system under /data, with the bytes
// of the total shown as they arrive.
async function loadData(module) {
  const list = await (await fetch('data/files.json')).json();
  const total = list.reduce((sum, f) => sum + f.size, 0);
  let done = 0;
  module.FS.mkdir('/data');
  for (const f of list) {
    const response = await fetch('data/' + encodeURIComponent(f.name));
    if (!response.ok) continue;  // the program names what is missing
    const reader = response.body.getReader();
    const parts = [];
    for (;;) {
      const { done: end, value } = await reader.read();
      if (end) break;
      parts.push(value);
      done += value.length;
      $('fill').style.width = (100 * done / total).toFixed(1) + '%';
      $('progress').textContent = `Loading ${(done / 1e6).toFixed(1)} of ${(total / 1e6).toFixed(1)} MB`;
    }
    const bytes = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) { bytes.set(p, at); at += p.length; }
    module.FS.writeFile('/data/' + f.name, bytes);
  }
  $('loading').hidden = true;
}

function dataUrlOf(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return 'data:image/png;base64,' + btoa(s);
}

// ?bench: the whole run on the stepped clock, nothing shown; frames per
// second in the page and in window.zorvi.bench.
async function bench(module) {
  say(`Running the whole demo at ${fps} frames per second on the ${device} device, showing nothing`);
  await new Promise((r) => setTimeout(r, 0));
  const rate = module.ccall('zorvi_bench', 'number', ['string', 'string'], [fps, device]);
  if (rate > 0) {
    zorvi.bench = rate;
    say(`${rate.toFixed(1)} frames per second`);
    console.log(`bench: ${rate.toFixed(2)} frames per second`);
  } else {
    failed(module);
  }
  zorvi.done = true;
}

// Why the program could not do what the page asked, from the program.
function failed(module) {
  zorvi.error = module.ccall('zorvi_message', 'string', [], []);
  say(zorvi.error);
}

async function exact(module) {
  document.body.classList.add('exact');
  const at = query.get('at');
  say(`Rendering the frame at ${at} s (${fps} frames per second, ${device} device)`);
  await new Promise((r) => setTimeout(r, 0));
  const status = module.ccall('zorvi_exact', 'number', ['string', 'string', 'string'], [at, fps, device]);
  if (status !== 0) {
    failed(module);
  } else {
    const png = module.HEAPU8.slice(module._zorvi_png(), module._zorvi_png() + module._zorvi_png_size());
    const url = dataUrlOf(png);
    zorvi.frame = () => Promise.resolve(url);
    const image = new Image();
    await new Promise((r) => { image.onload = r; image.src = url; });
    $('canvas').getContext('2d').drawImage(image, 0, 0);
    say('');
  }
  zorvi.done = true;
}

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else document.documentElement.requestFullscreen().catch(() => {});
}

// The played demo: main() with the sound the page makes, from the click or
// key that allows it.
function play(module) {
  const Context = window.AudioContext || window.webkitAudioContext;
  let context = null;
  try {
    if (Context) context = new Context();
  } catch (e) {
    context = null;
  }
  const sound = makeSound(context);
  module.zorviSound = sound;
  zorvi.sound = sound;
  zorvi.clock = () => module._zorvi_clock_ms() / 1000;
  zorvi.frames = () => module.zorviFrames || 0;
  zorvi.clickedAt = performance.now();
  zorvi.playing = true;
  document.body.classList.add('playing');
  module.callMain([]);
}

function ended() {
  zorvi.playing = false;
  zorvi.ended = true;
  document.body.classList.remove('playing');
  if (zorvi.sound && zorvi.sound.context) zorvi.sound.context.close();
  $('ready').hidden = true;
  $('ended').hidden = false;
}

async function start() {
  const module = await createZorvi({
    noInitialRun: true,
    canvas: $('canvas'),
    print: (t) => { zorvi.log.push(t); console.log(t); },
    printErr: line,
    zorviEnded: ended,
    // ?device= for the played demo too, through the platform's switch.
    preRun: [(m) => { if (query.get('device')) m.ENV.ZORVI_DEVICE = query.get('device'); }],
    zorviMessageBox: (title, text) => say(`${title}: ${text}`),
  });
  await loadData(module);
  if (query.has('at')) return exact(module);
  if (query.has('bench')) return bench(module);
  $('ready').hidden = false;
  zorvi.done = true;
  let started = false;
  const go = () => {
    if (started) return;
    started = true;
    play(module);
  };
  $('play').onclick = go;
  $('fullscreen').onclick = toggleFullscreen;
  $('again').onclick = () => location.reload();
  document.addEventListener('keydown', (e) => {
    if (e.code === 'KeyF') toggleFullscreen();
    else if (!started && e.code !== 'Escape') go();
  });
  zorvi.start = go;
}

start().catch((e) => { zorvi.error = String(e); say(String(e)); zorvi.done = true; });
