// Records as the wallet sends them to the pages, for the scripted wallet:
// taken from records/regtest-session.json, the answers of the real program's
// commands in a session against the regtest node (record_session.mjs wrote
// it), so that amounts, labels, tags and addresses have the form and length
// the pages really get.

import { readFileSync } from 'node:fs';

export const SESSION = JSON.parse(readFileSync(new URL('./records/regtest-session.json', import.meta.url), 'utf8'));

export const T_ADDR = SESSION.receive_address.addr;
export const Z_ADDR = SESSION.receive_shielded_address.addr;
export const TXID = SESSION.send_confirm;

export const PHRASE = ('ribbon seminar wasp elbow canal drastic fitness shove arrest veteran ' +
  'luggage cabin glow hybrid orbit zebra tunnel absorb pioneer salad blanket mention scout vivid').split(' ');

// A QR-like grid for an address the session did not issue: the three finder
// squares and a fixed scatter of modules. The session's own addresses come
// with their real codes (SESSION.receive_address and the others).
export function qrView(addr, size = 37) {
  for (const record of [SESSION.receive_address, SESSION.receive_shielded_address, SESSION.receive_new_address]) {
    if (record.addr === addr && record.size === size) return record;
  }
  const cells = [];
  let seed = 7;
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const finder = [[4, 4], [size - 11, 4], [4, size - 11]].find(([fx, fy]) => x >= fx && x < fx + 7 && y >= fy && y < fy + 7);
      if (x < 4 || y < 4 || x >= size - 4 || y >= size - 4) {
        cells.push('0');
      } else if (finder) {
        const dx = x - finder[0];
        const dy = y - finder[1];
        const ring = Math.min(dx, dy, 6 - dx, 6 - dy);
        cells.push(ring === 1 ? '0' : '1');
      } else {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        cells.push(seed % 3 === 0 ? '1' : '0');
      }
    }
  }
  return { addr, size, qr: cells.join('') };
}

export function sync(label, detail = '', ok = false) {
  return { ok, label, detail };
}

export const SYNCED = SESSION.overview_sent.sync;

// The session's history after its send was mined: the send and the block
// rewards. Rows of the two directions it did not make are the same records
// with the texts the wallet gives those directions.
const SENT = SESSION.history_sent.rows;
const MINED = SENT.find((row) => row.dir === 'coinbase');
export const ROWS = [
  SESSION.history_pending.rows[0],
  Object.assign({}, MINED, { dir: 'self', label: 'Moved between your addresses', tag: 'Shielded', amt: '\u22120.00015000' }),
  Object.assign({}, MINED, { dir: 'in', label: 'Received', tag: 'Transparent', amt: '+2.50000000' }),
  ...SENT,
];

export function overview(over = {}) {
  return Object.assign({}, SESSION.overview_funded, over);
}

export function preview(over = {}) {
  return Object.assign({}, SESSION.send_preview_shielded, over);
}

// The settings view of a fresh Testnet profile: the record of
// SESSION.settings_get with the default settings' values.
export function settingsView(over = {}) {
  return Object.assign({
    network: 'Testnet',
    nodeMode: 'Public',
    rpcPort: 18732,
    cookiePath: '/home/you/.cache/zebra/.cookie',
    customUrl: '',
    allowUnshieldedCoinbase: false,
    publicUrl: 'https://testnet-node.vorlane.org',
  }, over);
}

// A challenge of the form of SESSION.onboard_challenge, for PHRASE.
export const CHALLENGE = [
  { n: 3, opts: ['wasp', 'orbit', 'canal'] },
  { n: 11, opts: ['glow', 'luggage', 'salad'] },
  { n: 20, opts: ['scout', 'tunnel', 'salad'] },
];
