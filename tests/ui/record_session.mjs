// Records what the native side really sends the pages: a session of the real
// program (vorlane-wallet-regtest with --automation, driven by WebKitWebDriver
// under Xvfb) against a local regtest node. The commands are called through the window's
// own bridge, exactly as the pages call them, and every answer is kept as it
// came: a new wallet, its first overview, both receive addresses with their
// QR codes, mined coins (immature and mature), a payment to the Sapling
// address, shield and send previews, a shielded send before and after it is
// mined, the history and the settings. The page tests build their fixtures
// from the file this writes (tests/ui/records/regtest-session.json).
//
// With a folder for pictures it also shows the real window at the smallest
// and the default size the program allows, on the overview, receive, send,
// confirmation, phrase and settings pages.
//
//   node record_session.mjs PROGRAM NODE SPEND_PARAMS OUTPUT_PARAMS RECORDS.json [PICTURES]

import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve as absolute } from 'node:path';
import { freePort, sleep, until as waitUntil } from './waiting.mjs';
import { webDriver } from './webdriver.mjs';

const [PROGRAM, NODE, SPEND_PARAMS, OUTPUT_PARAMS, RECORDS, PICTURES] = process.argv.slice(2);
const missing = [
  ['/usr/bin/Xvfb', 'xvfb'], ['/usr/bin/WebKitWebDriver', 'webkit2gtk-driver'],
  [PROGRAM, 'the program (vorlane-wallet-regtest)'], [NODE, 'the regtest node'], [SPEND_PARAMS, 'the test Spend parameters'],
  [OUTPUT_PARAMS, 'the Output parameters'],
].filter(([path]) => !path || !existsSync(path)).map(([path, what]) => `${what} (${path})`);
if (missing.length || !RECORDS) {
  console.log('usage: node record_session.mjs PROGRAM NODE SPEND_PARAMS OUTPUT_PARAMS RECORDS.json [PICTURES]');
  if (missing.length) console.log('missing ' + missing.join(', '));
  process.exit(2);
}

const PASSPHRASE = 'a long walk to the harbour at dawn';
const SIZES = [[960, 640], [1280, 800]];
const profile = mkdtempSync(join(tmpdir(), 'vorlane-records-'));
const children = [];
const until = (check, what, ms = 60000) => waitUntil(check, what, ms, { every: 250 });

function start(command, args, options) {
  const child = spawn(command, args, options);
  children.push(child);
  return child;
}

// A transparent regtest address of a key nobody holds.
function foreignAddress() {
  const body = Buffer.concat([Buffer.from([0x19, 0xc4]), Buffer.alloc(20, 0x5a)]);
  const sum = createHash('sha256').update(createHash('sha256').update(body).digest()).digest().subarray(0, 4);
  const bytes = Buffer.concat([body, sum]);
  const ALPHABET = '123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz';
  let n = BigInt('0x' + bytes.toString('hex'));
  let out = '';
  while (n > 0n) { out = ALPHABET[Number(n % 58n)] + out; n /= 58n; }
  return out;
}

let rpcPort;
let cookie;
async function rpc(method, params = []) {
  const reply = await fetch(`http://127.0.0.1:${rpcPort}/`, {
    method: 'POST', signal: AbortSignal.timeout(60000),
    headers: { 'Content-Type': 'application/json', Authorization: 'Basic ' + Buffer.from(cookie).toString('base64') },
    body: JSON.stringify({ jsonrpc: '2.0', id: 1, method, params }),
  });
  const answer = await reply.json();
  if (answer.error) throw new Error(`${method}: ${answer.error.message}`);
  return answer.result;
}

const driver = webDriver();
const { wd, click, type, run } = driver;

// A command through the window's bridge: its answer, or {refused: sentence}.
async function invoke(cmd, args = {}) {
  return wd('POST', '/execute/async', {
    script: `const done = arguments[arguments.length - 1];
      window.__VORLANE_IPC__.invoke(arguments[0], arguments[1]).then((value) => done({ value }),
        (err) => done({ refused: typeof err === 'string' ? err : String(err && err.message) }));`,
    args: [cmd, args],
  }).then((answer) => answer);
}

async function answer(cmd, args) {
  const got = await invoke(cmd, args);
  if ('refused' in got) throw new Error(`${cmd} refused: ${got.refused}`);
  return got.value;
}

const records = {};
function keep(name, value) {
  records[name] = value;
  return value;
}

async function begin() {
  const dir = join(profile, 'node');
  mkdirSync(dir, { recursive: true });
  const node = start(NODE, ['--port', '0', '--cookie-file', join(dir, '.cookie'), '--data-dir', join(dir, 'chain'),
    '--output-params', OUTPUT_PARAMS, '--spend-params', SPEND_PARAMS], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  node.stdout.on('data', (d) => { out += d; });
  const line = await until(() => /listening on 127\.0\.0\.1:(\d+)/.exec(out), 'the regtest node');
  rpcPort = Number(line[1]);
  cookie = readFileSync(join(dir, '.cookie'), 'utf8').trim();
  await rpc('generatetoaddress', [20, foreignAddress()]);

  for (const d of ['settings', 'wallets', 'cache', 'data/ZcashParams']) mkdirSync(join(profile, d), { recursive: true });
  // The program proves with the node's test Spend parameters and finds the
  // Output parameters where the Zcash tools keep them.
  symlinkSync(absolute(OUTPUT_PARAMS), join(profile, 'data/ZcashParams/sapling-output.params'));
  writeFileSync(join(profile, 'settings/gui-settings.json'), JSON.stringify({
    verified: [], network: 'Regtest', nodeMode: 'OwnNode', rpcPort, cookiePath: join(dir, '.cookie'),
    allowUnshieldedCoinbase: false,
  }, null, 2));

  const xvfb = start('Xvfb', ['-displayfd', '3', '-screen', '0', '1400x900x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  let display = '';
  xvfb.stdio[3].on('data', (d) => { display += d; });
  await until(() => display.includes('\n'), 'the X server');
  const port = await freePort();
  const env = Object.assign({}, process.env, {
    DISPLAY: ':' + display.trim(), VORLANE_GUI_CONFIG_DIR: join(profile, 'settings'),
    VORLANE_GUI_WALLET_DIR: join(profile, 'wallets'), XDG_DATA_HOME: join(profile, 'data'),
    XDG_CACHE_HOME: join(profile, 'cache'), XDG_CONFIG_HOME: join(profile, 'config'), VWALLET_TEST_FAST_KDF: '1',
  });
  start('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
  driver.base = `http://127.0.0.1:${port}`;
  await until(async () => (await fetch(driver.base + '/status')).ok, 'WebKitWebDriver');
  const created = await wd('POST', '/session', { capabilities: { alwaysMatch: {
    'webkitgtk:browserOptions': { binary: PROGRAM, args: ['--automation'] } } } });
  driver.session = created.sessionId;
}

async function end() {
  if (driver.session) await wd('DELETE', `/session/${driver.session}`).catch(() => {});
  for (const child of children.reverse()) child.kill();
  rmSync(profile, { recursive: true, force: true });
}

const onPage = (page) => until(async () => (await wd('GET', '/url')).endsWith(page) && (await run('return document.readyState')) === 'complete', page);
const settled = () => run('return document.readyState === "complete" && [...document.images].every((i) => i.complete) && document.fonts.status === "loaded"');

// Pictures of the window at both sizes, after `ready` holds at each.
async function pictures(name, ready = async () => true) {
  if (!PICTURES) return;
  mkdirSync(PICTURES, { recursive: true });
  for (const [width, height] of SIZES) {
    await wd('POST', '/window/rect', { width, height });
    await until(async () => (await run('return [innerWidth, innerHeight]')).join('x') === `${width}x${height}`, `the window at ${width}×${height}`, 10000);
    await until(async () => (await settled()) && ready(), name, 30000);
    await sleep(400);
    writeFileSync(join(PICTURES, `real-window-${name}-${width}x${height}.png`), Buffer.from(await wd('GET', '/screenshot'), 'base64'));
  }
}

async function openTab(tab, title) {
  for (let attempt = 1; ; attempt++) {
    await click(tab);
    try {
      return await until(async () => (await run('return document.getElementById("screen-title").textContent')) === title, title, 3000);
    } catch (err) {
      if (attempt === 5) throw err;
    }
  }
}

// Waits for the worker to catch up with the node's tip.
async function synced(tip) {
  return until(async () => {
    const ov = await answer('wallet_overview');
    return ov.sync.ok && ov.sync.label === `Synced · block ${tip.toLocaleString('en-US')}` && ov.scanNote === '' ? ov : null;
  }, `the wallet synced to block ${tip}`, 120000);
}

async function tip() {
  return (await rpc('getblockchaininfo')).blocks;
}

async function session() {
  await onPage('/welcome.html');
  keep('app_state_new', await answer('app_state'));
  keep('settings_get', await answer('settings_get'));
  keep('onboard_new_refused', await invoke('onboard_new', { passphrase: 'short', confirm: 'short' }));

  // A new wallet through the pages, so that the phrase page is the real one.
  await click('#create');
  await onPage('/create.html');
  await type('#pass', PASSPHRASE);
  await type('#pass2', PASSPHRASE + '\uE007');
  await onPage('/seed.html');
  await until(() => run('return document.querySelectorAll("#words li").length === 24'), 'the words');
  const phrase = await run('return [...document.querySelectorAll("#words li")].map((li) => li.lastElementChild.textContent)');
  await pictures('phrase', () => run('return document.querySelectorAll("#words li").length === 24'));
  keep('onboard_reveal_again', await invoke('onboard_reveal'));
  const questions = keep('onboard_challenge', await answer('onboard_challenge'));
  keep('onboard_verify', await answer('onboard_verify', { answers: questions.map((q) => ({ n: q.n, w: phrase[q.n - 1] })) }));
  keep('app_state_open', await answer('app_state'));
  await run('location.replace("wallet.html")');
  await onPage('/wallet.html');

  let height = await tip();
  keep('overview_empty', await synced(height));
  keep('history_empty', await answer('wallet_history'));
  const taddr = keep('receive_address', await answer('receive_address'));
  const zaddr = keep('receive_shielded_address', await answer('receive_shielded_address'));
  keep('receive_new_address', await answer('receive_new_address'));

  // Mined coins: two rewards that mature, one still immature; a Sapling payment.
  await rpc('generatetoaddress', [2, taddr.addr]);
  await rpc('generatetoaddress', [100, foreignAddress()]);
  await rpc('generatetoaddress', [1, taddr.addr]);
  await rpc('regtest_paysapling', [zaddr.addr, 425000000, 'For the harbour walk']);
  height = await tip();
  const funded = keep('overview_funded', await synced(height));
  keep('history_funded', await answer('wallet_history'));
  if (!funded.shieldable) throw new Error('expected shielding to be possible');

  await openTab('#tab-overview', 'Overview');
  await pictures('overview', async () => (await run('return document.getElementById("total").textContent')) === funded.total);
  await openTab('#tab-receive', 'Receive VLN');
  await pictures('receive', () => run('return !!document.getElementById("sapling-qr") && document.getElementById("recv-addr").textContent.length > 30'));

  const shield = keep('shield_preview', await answer('shield_preview'));
  await answer('send_cancel', { id: shield.id });
  keep('send_preview_max_refused', await invoke('send_preview', { req: { to: zaddr.addr, amount: null, max: true, memo: 'x', fromShielded: false } }));
  keep('send_preview_transparent_refused', await invoke('send_preview', { req: { to: foreignAddress(), amount: '1', max: false, memo: null, fromShielded: false } }));

  // A shielded send through the pages: the form, its confirmation, then sent.
  await openTab('#tab-send', 'Send VLN');
  await click('#src-shielded');
  await type('#to', zaddr.addr);
  await type('#amt', '1.5');
  await type('#memo', 'Lunch on the pier');
  await pictures('send', async () => (await run('return document.getElementById("available").textContent')).includes('shielded'));
  await click('#review');
  await until(() => run('return !!document.getElementById("confirm-btn")'), 'the confirmation', 120000);
  await pictures('confirm', () => run('return !!document.getElementById("confirm-btn")'));
  await click('#cancel-btn');
  const send = keep('send_preview_shielded', await answer('send_preview', {
    req: { to: foreignAddress(), amount: '1.5', max: false, memo: null, fromShielded: true },
  }));
  keep('send_confirm', await answer('send_confirm', { id: send.id }));
  keep('overview_pending', await answer('wallet_overview'));
  keep('history_pending', await answer('wallet_history'));
  await rpc('generatetoaddress', [1, foreignAddress()]);
  height = await tip();
  keep('overview_sent', await synced(height));
  keep('history_sent', await answer('wallet_history'));

  await click('#tab-settings');
  await onPage('/settings.html?from=wallet');
  keep('settings_get_open', await answer('settings_get'));
  keep('node_test', await answer('node_test'));
  await pictures('settings', () => run('return !document.getElementById("save").disabled'));
}

let status = 0;
try {
  await begin();
  await session();
  keep('captured', { node: 'tools/regtest_node', program: 'vorlane-wallet-automation', by: 'tests/ui/record_session.mjs' });
  mkdirSync(join(RECORDS, '..'), { recursive: true });
  writeFileSync(RECORDS, JSON.stringify(records, null, 2) + '\n');
  console.log(`wrote ${Object.keys(records).length} records to ${RECORDS}`);
} catch (err) {
  console.error(err);
  if (PICTURES) {
    mkdirSync(PICTURES, { recursive: true });
    await wd('GET', '/screenshot').then((png) => writeFileSync(join(PICTURES, 'real-window-failed.png'), Buffer.from(png, 'base64'))).catch(() => {});
  }
  status = 1;
} finally {
  await end();
}
process.exit(status);
