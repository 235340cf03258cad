// Records as the wallet sends them to the pages, for the scripted wallet.

export const T_ADDR = 'tmQ1Tq4hZb7x9vGk2yL3cNwRpEaUfJdS8Vn';
export const Z_ADDR = 'ztestsapling1qv4y3h7k9m2p8d5r0c6wnx3e7gfj2t9u4s8l0a5hq6zv3yk7r2w9e4n1m8p5d0c3x6b9v2z7q4t1s8u5y0';
export const TXID = 'a3f1c9e07d2b4f6a8c0e1d3b5f7a9c2e4d6b8f0a1c3e5d7b9f2a4c6e8d0b1f3a';

export const PHRASE = ('ribbon seminar wasp elbow canal drastic fitness shove arrest veteran ' +
  'luggage cabin glow hybrid orbit zebra tunnel absorb pioneer salad blanket mention scout vivid').split(' ');

// A QR-like grid: the three finder squares and a fixed scatter of modules.
export function qrView(addr, size = 37) {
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

export const SYNCED = sync('Synced · block 1,204', 'Your node · 3 peers', true);

export const ROWS = [
  { dir: 'out', label: 'Sent to tmRk…9fQ2', tag: 'transparent', amt: '−2.50000000 VLN', time: null, height: null, confirmations: 0, txid: TXID },
  { dir: 'self', label: 'Shielded', tag: 'sapling', amt: '−0.00010000 VLN', time: 1765960000, height: 1203, confirmations: 2, txid: TXID },
  { dir: 'in', label: 'Received', tag: 'sapling', amt: '+12.00000000 VLN', time: 1765950000, height: 1150, confirmations: 55, txid: TXID },
  { dir: 'coinbase', label: 'Mined', tag: 'coinbase', amt: '+6.25000000 VLN', time: 1765940000, height: 1100, confirmations: 1, txid: TXID },
];

export function overview(over = {}) {
  return Object.assign({
    total: '40.74990000 VLN',
    transparent: '28.74990000 VLN',
    spendable: '22.49990000 VLN',
    sub: [
      { label: 'Spendable', value: '22.49990000 VLN' },
      { label: 'Mined, maturing', value: '6.25000000 VLN' },
    ],
    shielded: '12.00000000 VLN',
    shieldedNote: '',
    shieldable: true,
    network: 'Regtest',
    activity: ROWS,
    sync: SYNCED,
    scanNote: '',
    mode: 'OwnNode',
  }, over);
}

export function preview(over = {}) {
  return Object.assign({
    id: '0123456789abcdef0123456789abcdef',
    to: T_ADDR,
    amount: '2.50000000 VLN',
    fee: '0.00010000 VLN',
    total: '2.50010000 VLN',
    change: '19.99980000 VLN',
    inputs: '2',
    dust: '',
    sweep: false,
    kind: 'transparent',
    memo: '',
    notes: '0',
  }, over);
}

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

export const CHALLENGE = [
  { n: 3, opts: ['wasp', 'orbit', 'canal'] },
  { n: 11, opts: ['glow', 'luggage', 'salad'] },
  { n: 20, opts: ['scout', 'tunnel', 'salad'] },
];
