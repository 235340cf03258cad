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

// With `bridge`, a browser that cannot be given a script before the page's
// own gets one from here: every page first loads /__bridge.js, which freezes
// Object.prototype and answers invoke() through POST /__ipc, which `bridge`
// answers ({resolve} or {reject}). The policy then lets pages connect here.
const BRIDGE_SCRIPT = `'use strict';
window.__VORLANE_IPC__ = Object.freeze({
  invoke: (cmd, args) => fetch('/__ipc', { method: 'POST', body: JSON.stringify({ cmd, args }) })
    .then((r) => r.json())
    .then((answer) => ('reject' in answer ? Promise.reject(answer.reject) : answer.resolve)),
});
Object.freeze(Object.prototype);
`;

export function startServer(root, { ipcOrigin = 'ipc: http://ipc.localhost', bridge = null } = {}) {
  const assets = loadAssets(root);
  const policy = pagePolicy(assets, bridge ? "'self'" : ipcOrigin);
  const server = createServer((req, res) => {
    if (bridge && req.url === '/__bridge.js') {
      res.writeHead(200, { 'Content-Type': 'text/javascript' });
      res.end(BRIDGE_SCRIPT);
      return;
    }
    if (bridge && req.url === '/__ipc' && req.method === 'POST') {
      let body = '';
      req.on('data', (d) => { body += d; });
      req.on('end', async () => {
        const { cmd, args } = JSON.parse(body);
        const answer = await bridge(cmd, args);
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(answer));
      });
      return;
    }
    const key = resolveKey(assets, req.url);
    if (!key) {
      res.writeHead(500, { 'Content-Type': 'text/plain' });
      res.end('asset not found: ' + req.url);
      return;
    }
    const asset = assets.get(key);
    const headers = { 'Content-Type': asset.type, 'Cache-Control': 'no-store' };
    let bytes = asset.bytes;
    if (key.endsWith('.html')) {
      headers['Content-Security-Policy'] = policy;
      if (bridge) bytes = Buffer.from(bytes.toString().replace('<head>', '<head>\n  <script src="/__bridge.js"></script>'));
    }
    res.writeHead(200, headers);
    res.end(bytes);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const origin = `http://127.0.0.1:${server.address().port}`;
      resolve({ origin, assets, policy, close: () => new Promise((done) => server.close(done)) });
    });
  });
}
