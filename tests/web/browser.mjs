// What the browser tests share: the site's static server, and Debian's
// Chromium, headless, driven by puppeteer-core (as web/package.json locks
// it), with WebGL2 through SwiftShader.
import { dirname, join } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

export { serve } from '../../web/serve.mjs';

const require = createRequire(import.meta.url);
const here = dirname(fileURLToPath(import.meta.url));
const puppeteer = require(join(here, '../../web/node_modules/puppeteer-core'));

export function launch(extraArgs = []) {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    protocolTimeout: 900000,
    // Chromium's sandbox does not start as root (CI runs as root).
    args: [...(process.getuid?.() === 0 ? ['--no-sandbox'] : []), '--use-angle=swiftshader',
           '--enable-unsafe-swiftshader', ...extraArgs],
  });
}
