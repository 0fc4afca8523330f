// A small static server for the site folder on 127.0.0.1.
//
//   node web/serve.mjs SITE_DIR [PORT]     (PORT 0 or absent: a free one)
//
// Plain files only: the site needs no special headers. Tests can serve a
// site with some files missing or replaced (`overrides`: path to null for
// missing, or to the bytes to send instead).
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const types = {
  '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.json': 'application/json', '.png': 'image/png',
};

export function serve(root, port = 0, overrides = {}) {
  return new Promise((done) => {
    const server = createServer(async (req, res) => {
      // Inside the site folder only.
      const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname));
      const file = resolve(root, '.' + (path.endsWith('/') ? path + 'index.html' : path));
      try {
        if (!file.startsWith(resolve(root))) throw new Error('outside');
        if (path in overrides && overrides[path] === null) throw new Error('missing');
        const body = path in overrides ? overrides[path] : await readFile(file);
        res.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream' });
        res.end(body);
      } catch {
        res.writeHead(404);
        res.end();
      }
    });
    server.listen(port, '127.0.0.1', () => {
      server.url = `http://127.0.0.1:${server.address().port}`;
      done(server);
    });
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const server = await serve(process.argv[2] || '.', Number(process.argv[3] || 8080));
  console.log(`zorvi: the page is at ${server.url}/ (Ctrl-C stops the server)`);
}
