// Serves the staged interface the way the program's custom scheme does: the
// same key look-up with its fall-backs, the same content types, and the page
// policy on every page.

import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { join, relative, sep } from 'node:path';

const TYPES = [
  ['.html', 'text/html'],
  ['.js', 'text/javascript'],
  ['.css', 'text/css'],
  ['.woff2', 'application/font-woff'],
  ['.svg', 'image/svg+xml'],
  ['.txt', 'text/plain'],
];

function filesUnder(root, dir = root, found = []) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) filesUnder(root, path, found);
    else found.push(path);
  }
  return found;
}

// Percent-escapes decoded as UTF-8 bytes; invalid sequences are replaced.
function decodePath(text) {
  const bytes = [];
  for (let i = 0; i < text.length; i++) {
    const hex = text.slice(i + 1, i + 3);
    if (text[i] === '%' && /^[0-9a-fA-F]{2}$/.test(hex)) {
      bytes.push(parseInt(hex, 16));
      i += 2;
    } else {
      bytes.push(...Buffer.from(text[i]));
    }
  }
  return new TextDecoder('utf-8', { fatal: false }).decode(Uint8Array.from(bytes));
}

export function loadAssets(root) {
  const assets = new Map();
  for (const path of filesUnder(root)) {
    const key = '/' + relative(root, path).split(sep).join('/');
    const type = TYPES.find(([ext]) => key.endsWith(ext));
    assets.set(key, { bytes: readFileSync(path), type: type ? type[1] : 'application/octet-stream' });
  }
  return assets;
}

export function pagePolicy(assets, ipcOrigin) {
  const hashes = [...assets.entries()]
    .filter(([key]) => key.endsWith('.js'))
    .map(([, a]) => `'sha256-${createHash('sha256').update(a.bytes).digest('base64')}'`);
  const directives = [
    ['base-uri', "'none'"],
    ['connect-src', ipcOrigin],
    ['default-src', "'none'"],
    ['font-src', "'self'"],
    ['form-action', "'none'"],
    ['frame-src', "'none'"],
    ['img-src', "'self'"],
    ['object-src', "'none'"],
    ['script-src', ["'self'", ...hashes].join(' ')],
    ['style-src', "'self'"],
  ];
  return directives.map(([name, sources]) => `${name} ${sources}`).join('; ');
}

// The key that answers a request path, or null when even the start page is
// missing.
export function resolveKey(assets, url) {
  let path = url.split(/[?#]/)[0];
  if (path.endsWith('/')) path = path.slice(0, -1);
  path = decodePath(path);
  path = path === '' ? 'index.html' : path.replace(/^\//, '');
  const key = '/' + path;
  for (const candidate of [key, key + '.html', key + '/index.html', '/index.html']) {
    if (assets.has(candidate)) return candidate;
  }
  return null;
}

export function startServer(root, { ipcOrigin = 'ipc: http://ipc.localhost' } = {}) {
  const assets = loadAssets(root);
  const policy = pagePolicy(assets, ipcOrigin);
  const server = createServer((req, res) => {
    const key = resolveKey(assets, req.url);
    if (!key) {
      res.writeHead(500, { 'Content-Type': 'text/plain' });
      res.end('asset not found: ' + req.url);
      return;
    }
    const asset = assets.get(key);
    const headers = { 'Content-Type': asset.type, 'Cache-Control': 'no-store' };
    if (key.endsWith('.html')) headers['Content-Security-Policy'] = policy;
    res.writeHead(200, headers);
    res.end(asset.bytes);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const origin = `http://127.0.0.1:${server.address().port}`;
      resolve({ origin, assets, policy, close: () => new Promise((done) => server.close(done)) });
    });
  });
}
