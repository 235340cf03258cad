// Pays test coins on the local regtest chain of scripts/run.
//
//   node faucet.mjs <cookie file> <port> ADDRESS [AMOUNT]

import { readFileSync } from 'node:fs';

const BLOCK_REWARD = 625000000n;  // zatoshis
const MATURITY = 100;
const [cookieFile, port, address, amountText] = process.argv.slice(2);

function fail(message) {
  console.error('faucet: ' + message);
  process.exit(1);
}

// "12.5" in VLN to zatoshis, with at most 8 decimal places.
function zatoshis(text) {
  const m = /^([0-9]{1,10})(?:\.([0-9]{1,8}))?$/.exec(text.trim());
  if (!m) fail(`"${text}" is not an amount of VLN (for example 2.5)`);
  const value = BigInt(m[1]) * 100000000n + BigInt((m[2] || '').padEnd(8, '0'));
  if (value === 0n) fail('the amount must be more than 0');
  return value;
}

let cookie;
try {
  cookie = readFileSync(cookieFile, 'utf8').trim();
} catch (_) {
  fail('no regtest node is running; start one with scripts/run');
}

async function call(method, params) {
  let answer;
  try {
    const reply = await fetch(`http://127.0.0.1:${port}/`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: 'Basic ' + Buffer.from(cookie).toString('base64') },
      body: JSON.stringify({ jsonrpc: '2.0', id: 1, method, params }),
    });
    answer = await reply.json();
  } catch (err) {
    fail(`the regtest node on port ${port} does not answer (${err.message}); start it with scripts/run`);
  }
  if (answer.error) fail(`${method}: ${answer.error.message}`);
  return answer.result;
}

const sapling = /^v[a-z]*sapling1/.test(address);
if (sapling) {
  const value = zatoshis(amountText ?? '10');
  const paid = await call('regtest_paysapling', [address, Number(value)]);
  console.log(`paid ${amountText ?? '10'} VLN to ${address} in block ${paid.blockhash} (transaction ${paid.txid})`);
} else {
  const value = zatoshis(amountText ?? '6.25');
  const blocks = Number((value + BLOCK_REWARD - 1n) / BLOCK_REWARD);
  await call('generatetoaddress', [blocks, address]);
  await call('regtest_mineforeign', [MATURITY, 0]);
  const paid = Number(BigInt(blocks) * BLOCK_REWARD) / 1e8;
  console.log(`mined ${blocks} block${blocks === 1 ? '' : 's'} paying ${paid} VLN to ${address}, then ${MATURITY} more so that they are spendable`);
}
