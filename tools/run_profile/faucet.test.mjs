// The faucet against a real regtest node: Sapling payments of a given amount,
// mined transparent payments that are mature afterwards, and its refusals.
//
//   node faucet.test.mjs <vorlane-regtest-node> <sapling-output.params>

import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const here = dirname(fileURLToPath(import.meta.url));
const [nodeProgram, outputParams] = process.argv.slice(2);
const T_ADDR = 'nm6McqGexYHWgevhxVwic8SyaXz9UF9TzvJ';
const Z_ADDR = 'vregtestsapling1qqqqqqqqqqqqqqqqqqcguyvaw2vjk4sdyeg0lc970u659lvhqq7t0np6hlup5lusxle755ee6fw';

const folder = mkdtempSync(join(tmpdir(), 'faucet-'));
const cookieFile = join(folder, '.cookie');
let node;
let port;

before(async () => {
  node = spawn(nodeProgram, ['--port', '0', '--cookie-file', cookieFile, '--output-params', outputParams]);
  port = await new Promise((resolve, reject) => {
    let out = '';
    node.stdout.on('data', (d) => {
      out += d;
      const m = /listening on 127\.0\.0\.1:(\d+)/.exec(out);
      if (m) resolve(m[1]);
    });
    node.on('exit', (code) => reject(new Error('the node ended with ' + code)));
  });
});

after(() => {
  node.kill('SIGTERM');
  rmSync(folder, { recursive: true, force: true });
});

function faucet(...args) {
  return promisify(execFile)(process.execPath, [join(here, 'faucet.mjs'), cookieFile, port, ...args])
    .then(({ stdout }) => ({ ok: true, out: stdout }), (err) => ({ ok: false, out: err.stderr }));
}

async function rpc(method, params) {
  const reply = await fetch(`http://127.0.0.1:${port}/`, {
    method: 'POST',
    headers: { Authorization: 'Basic ' + Buffer.from(readFileSync(cookieFile, 'utf8').trim()).toString('base64') },
    body: JSON.stringify({ jsonrpc: '2.0', id: 1, method, params }),
  });
  return (await reply.json()).result;
}

it('pays a Sapling address the amount asked for in a mined block', async () => {
  const paid = await faucet(Z_ADDR, '2.5');
  assert.equal(paid.ok, true, paid.out);
  assert.match(paid.out, /^paid 2\.5 VLN to vregtestsapling1/);
  const txid = /transaction ([0-9a-f]{64})/.exec(paid.out)[1];
  const tx = await rpc('getrawtransaction', [txid, 1]);
  assert.ok(tx.height > 0);
});

it('mines to a transparent address until the amount is reached, then makes the coins mature', async () => {
  const before = (await rpc('getblockchaininfo', [])).blocks;
  const paid = await faucet(T_ADDR, '7');
  assert.equal(paid.ok, true, paid.out);
  const utxos = await rpc('getaddressutxos', [{ addresses: [T_ADDR] }]);
  assert.deepEqual(utxos.map((u) => u.satoshis), [625000000, 625000000]);
  const tip = (await rpc('getblockchaininfo', [])).blocks;
  assert.equal(tip, before + 102);
  for (const u of utxos) assert.ok(tip - u.height + 1 >= 100);
});

it('refuses what it cannot pay', async () => {
  for (const [args, text] of [[[T_ADDR, '1.2.3'], /not an amount of VLN/], [[T_ADDR, '0'], /more than 0/], [['nonsense'], /Invalid address/]]) {
    const paid = await faucet(...args);
    assert.equal(paid.ok, false);
    assert.match(paid.out, text);
  }
});
