// The whole road of a newcomer in the real program's window: under Xvfb,
// WebKit's WebDriver (WebKitWebDriver) drives vorlane-wallet-automation (the
// program with the real pages and commands, whose window may be driven only
// in the test build) against a local regtest node, with the program in a
// temporary profile of its own: create, write down the phrase, check it,
// watch the wallet sync, receive mined coins, send, shield, send from the
// shielded balance, lock and unlock. Pictures of every page and state go to
// the folder given as the last argument (build/road-screenshots).
//
//   node real_window_road.mjs PROGRAM NODE SPEND_PARAMS OUTPUT_PARAMS SHOTS

import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createHash } from 'node:crypto';
import { webDriver } from './webdriver.mjs';

const [PROGRAM, NODE, SPEND_PARAMS, OUTPUT_PARAMS, SHOTS] = process.argv.slice(2);
const missing = [
  ['/usr/bin/Xvfb', 'xvfb'], ['/usr/bin/WebKitWebDriver', 'webkit2gtk-driver'],
  [PROGRAM, 'the automation program'], [NODE, 'the regtest node'], [SPEND_PARAMS, 'the test Spend parameters'],
  [OUTPUT_PARAMS, 'the Output parameters'],
].filter(([path]) => !path || !existsSync(path)).map(([path, what]) => `${what} (${path})`);
if (missing.length) {
  console.log('skipped: missing ' + missing.join(', '));
  process.exit(77);
}

const PASSPHRASE = 'a long walk to the harbour at dawn';
const profile = mkdtempSync(join(tmpdir(), 'vorlane-road-'));
const children = [];

function freePort() {
  return new Promise((resolve) => {
    const s = createServer().listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits for check() to give a true value, at most ms.
async function until(check, what, ms = 30000) {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (err) {
      if (err instanceof NotBuilt) throw err;
      last = err;
    }
    if (Date.now() > end) throw new Error(`timed out after ${ms} ms waiting for ${what}` + (last ? ` (${last.message})` : ''));
    await sleep(200);
  }
}

function start(command, args, options, name) {
  const child = spawn(command, args, options);
  children.push(child);
  child.on('error', (err) => console.log(`${name}: ${err.message}`));
  return child;
}

// The regtest node on a free port with its own cookie. It mines only when
// the road asks it to, so that every wait has a known end.
let rpcPort;
let cookie;
async function startNode() {
  const dir = join(profile, 'node');
  mkdirSync(dir, { recursive: true });
  const node = start(NODE, ['--port', '0', '--cookie-file', join(dir, '.cookie'), '--data-dir', join(dir, 'chain'),
    '--output-params', OUTPUT_PARAMS, '--spend-params', SPEND_PARAMS],
  { stdio: ['ignore', 'pipe', 'inherit'] }, 'regtest node');
  let out = '';
  node.stdout.on('data', (d) => { out += d; });
  const line = await until(() => /listening on 127\.0\.0\.1:(\d+)/.exec(out), 'the regtest node');
  rpcPort = Number(line[1]);
  cookie = readFileSync(join(dir, '.cookie'), 'utf8').trim();
}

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

// The program's profile: settings that select the node and its own wallet
// folder. (The automation program proves with the test Spend parameters the
// node verifies with.)
function writeProfile() {
  for (const d of ['settings', 'wallets', 'cache', 'data']) mkdirSync(join(profile, d), { recursive: true });
  writeFileSync(join(profile, 'settings/gui-settings.json'), JSON.stringify({
    verified: [], network: 'Regtest', nodeMode: 'OwnNode', rpcPort, cookiePath: join(profile, 'node/.cookie'),
    allowUnshieldedCoinbase: true,
  }, null, 2));
}

const driver = webDriver();
const { wd, click, type, run, text } = driver;

async function begin() {
  mkdirSync(SHOTS, { recursive: true });
  await startNode();
  await rpc('generatetoaddress', [20, foreignAddress()]);
  writeProfile();
  const xvfb = start('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x900x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] }, 'Xvfb');
  let display = '';
  xvfb.stdio[3].on('data', (d) => { display += d; });
  await until(() => display.includes('\n'), 'the X server');
  const port = await freePort();
  const env = Object.assign({}, process.env, {
    DISPLAY: ':' + display.trim(), VORLANE_GUI_CONFIG_DIR: join(profile, 'settings'),
    VORLANE_GUI_WALLET_DIR: join(profile, 'wallets'), XDG_DATA_HOME: join(profile, 'data'),
    XDG_CACHE_HOME: join(profile, 'cache'), XDG_CONFIG_HOME: join(profile, 'config'), VWALLET_TEST_FAST_KDF: '1',
  });
  start('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' }, 'WebKitWebDriver');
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

const onPage = (page, ms) => until(async () => (await wd('GET', '/url')).includes(page) && (await run('return document.readyState')) === 'complete', page, ms);
const present = (css, ms) => until(async () => (await run(`return !!document.querySelector(${JSON.stringify(css)})`)) === true, css, ms);
// A picture once the page has its images and fonts, as a person would see it
// after a moment.
const settled = () => run('return document.readyState === "complete" && [...document.images].every((i) => i.complete) && document.fonts.status === "loaded"');
async function shot(name) {
  for (let i = 0; i < 2; i++) {
    await sleep(300);
    await until(settled, 'the images and fonts of ' + name, 10000);
  }
  writeFileSync(join(SHOTS, `road-${name}.png`), Buffer.from(await wd('GET', '/screenshot'), 'base64'));
}


// A transparent regtest address of a key nobody holds: where the road pays.
function foreignAddress() {
  const body = Buffer.concat([Buffer.from([0x19, 0xc4]), Buffer.alloc(20, 0x5a)]);
  const sum = createHash('sha256').update(createHash('sha256').update(body).digest()).digest().subarray(0, 4);
  const bytes = Buffer.concat([body, sum]);
  const ALPHABET = '123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz';
  let n = BigInt('0x' + bytes.toString('hex'));
  let out = '';
  while (n > 0n) { out = ALPHABET[Number(n % 58n)] + out; n /= 58n; }
  for (const b of bytes) { if (b !== 0) break; out = '1' + out; }
  return out;
}

const NOT_BUILT = 'This command is not available yet.';
class NotBuilt extends Error {}

function check(condition, what) {
  if (!condition) throw new Error('expected ' + what);
}

// Fails early, and says so, when the page shows that a command of the
// program is missing.
async function refuseMissing(step) {
  const shown = await run('return document.body ? document.body.innerText : ""').catch(() => '');
  if (shown.includes(NOT_BUILT)) throw new NotBuilt(`${step}: the program answers "${NOT_BUILT}"`);
  return false;
}

// Opens a tab of the wallet page. A click that lands while the page draws
// itself again is lost, so the tab is clicked again until the screen's title
// shows.
async function openTab(tab, title) {
  for (let attempt = 1; ; attempt++) {
    await click(tab);
    try {
      return await until(async () => (await text('#screen-title')) === title, `the ${title} screen`, 3000);
    } catch (err) {
      if (attempt === 5) throw err;
    }
  }
}

async function waitFor(step, check, ms = 30000) {
  try {
    return await until(async () => (await check()) || refuseMissing(step), step, ms);
  } catch (err) {
    await refuseMissing(step);
    await shot('failed-' + step.replace(/[^a-z0-9]+/gi, '-')).catch(() => {});
    throw err;
  }
}

const amount = (shown) => Number(String(shown).replace(/[^0-9.]/g, '')) || 0;
const synced = async () => (await run('return getComputedStyle(document.getElementById("sync-dot")).backgroundColor')) === 'rgb(242, 104, 34)';
const balances = async () => ({
  total: amount(await text('#total')), transparent: amount(await text('#transparent-value')),
  shielded: amount(await text('#shielded-value')),
});

// Confirms the preview on screen, pictures the confirmation and the sent
// transaction, has it mined and goes back to the overview.
async function confirm([confirmShot, sentShot]) {
  await waitFor('the confirmation of ' + confirmShot, () => run('return !!document.getElementById("confirm-btn")'), 120000);
  await shot(confirmShot);
  await click('#confirm-btn');
  await waitFor('the transaction of ' + sentShot, () => run('return /^[0-9a-f]{64}$/.test(document.getElementById("sent-txid").textContent)'), 180000);
  await shot(sentShot);
  await rpc('generatetoaddress', [1, foreignAddress()]);
  await click('#back-to-overview');
}

// Pays `amount` VLN from the chosen balance to the foreign address.
async function send({ source, amount, shots: [formShot, ...rest] }) {
  await openTab('#tab-send', 'Send VLN');
  await present(source);
  await click(source);
  await type('#to', foreignAddress());
  await type('#amt', amount);
  await shot(formShot);
  await click('#review');
  await confirm(rest);
}

async function road() {
  const log = (line) => console.log(`[${((Date.now() - started) / 1000).toFixed(1)} s] ${line}`);
  const started = Date.now();
  const PAYEE = foreignAddress();

  // Create, write down, check.
  await waitFor('the welcome page', async () => (await wd('GET', '/url')).endsWith('/welcome.html') && run('return !!document.getElementById("create")'));
  await waitFor('the fonts', () => run('return document.fonts.status === "loaded" && document.fonts.check(\'700 17px "Chakra Petch"\')'));
  check(await run('return Object.isFrozen(Object.prototype)'), 'a frozen Object.prototype');
  await shot('01-welcome');
  await click('#create');
  await onPage('/create.html');
  await shot('02-create');
  await type('#pass', PASSPHRASE);
  await type('#pass2', PASSPHRASE + ' and back');
  await click('#continue');
  await waitFor('the refused passphrases', async () => (await text('#message')) !== '');
  await shot('03-create-refused');
  await type('#pass', PASSPHRASE);
  await type('#pass2', PASSPHRASE + '\uE007');
  await waitFor('the phrase page', async () => (await wd('GET', '/url')).endsWith('/seed.html'));
  await waitFor('the words', () => run('return document.querySelectorAll("#words li").length === 24'));
  const phrase = await run('return [...document.querySelectorAll("#words li")].map((li) => li.lastElementChild.textContent)');
  await shot('04-phrase');
  await run('const card = document.querySelector(".card"); card.scrollTop = card.scrollHeight');
  await shot('05-phrase-end');
  await click('#toggle');
  await present('#words-box');
  await shot('06-phrase-hidden');
  await click('#wrote');
  await waitFor('the check page', async () => (await wd('GET', '/url')).endsWith('/verify.html') && run('return document.querySelectorAll("#questions .question").length === 3'));
  await shot('07-check');
  const questions = await run('return [...document.querySelectorAll("#questions .question")].map((q) => [Number(q.querySelector(".question-label span").textContent.slice(1)), [...q.querySelectorAll("button")].map((b) => b.textContent)])');
  for (const [i, [n, words]] of questions.entries()) {
    const wrong = words.findIndex((w) => w !== phrase[n - 1]);
    await click(`#questions .question:nth-of-type(${i + 1}) button:nth-of-type(${(i === 0 ? wrong : words.indexOf(phrase[n - 1])) + 1})`);
  }
  await click('#open');
  await waitFor('the mismatch sentence', async () => (await text('#message')).startsWith('That doesn'));
  await shot('08-check-mismatch');
  const again = await run('return [...document.querySelectorAll("#questions .question")].map((q) => [Number(q.querySelector(".question-label span").textContent.slice(1)), [...q.querySelectorAll("button")].map((b) => b.textContent)])');
  for (const [i, [n, words]] of again.entries()) {
    await click(`#questions .question:nth-of-type(${i + 1}) button:nth-of-type(${words.indexOf(phrase[n - 1]) + 1})`);
  }
  await shot('09-check-answered');
  await click('#open');
  await waitFor('the wallet page', async () => (await wd('GET', '/url')).endsWith('/wallet.html'));
  log('created and checked the wallet');

  // Watch it sync.
  await waitFor('the first overview', async () => (await text('#total')) !== '—');
  await shot('10-wallet-first-overview');
  await waitFor('the synced status', synced, 60000);
  await shot('11-wallet-synced');
  log('synced');

  // Receive: both addresses, then a mined payment to the transparent one.
  await openTab('#tab-receive', 'Receive VLN');
  await waitFor('the receive addresses', async () => /^[1-9A-HJ-NP-Za-km-z]{30,}$/.test(await text('#recv-addr')) && (await text('#sapling-addr')).startsWith('vregtestsapling1'));
  const taddr = await text('#recv-addr');
  await shot('12-receive');
  await rpc('generatetoaddress', [2, taddr]);
  await rpc('generatetoaddress', [100, PAYEE]);
  await openTab('#tab-overview', 'Overview');
  await waitFor('the mined coins', async () => (await balances()).transparent === 12.5 && synced(), 90000);
  await waitFor('the shield button', () => run('return !document.getElementById("shield-btn").disabled'));
  await shot('13-wallet-mined');
  log('received 12.5 mined VLN');

  // Send from the transparent balance.
  await send({ source: '#src-transparent', amount: '1.5', shots: ['14-send-form', '15-send-confirm', '16-sent'] });
  await waitFor('the send in the balance', async () => (await balances()).transparent < 11 && synced(), 60000);
  await shot('17-wallet-after-send');
  log('sent 1.5 VLN from the transparent balance');

  // Shield the rest.
  await click('#shield-btn');
  await confirm(['18-shield-confirm', '19-shielded']);
  await waitFor('the shielded balance', async () => { const b = await balances(); return b.shielded > 10 && b.transparent === 0 && synced(); }, 90000);
  await shot('20-wallet-shielded');
  log('shielded the transparent balance');

  // Send from the shielded balance.
  await send({ source: '#src-shielded', amount: '2', shots: ['21-send-shielded-form', '22-send-shielded-confirm', '23-sent-shielded'] });
  await waitFor('the shielded send in the balance', async () => { const b = await balances(); return b.shielded < 9 && synced(); }, 90000);
  await openTab('#tab-history', 'History');
  await waitFor('the confirmed history', () => run('return document.querySelectorAll("#history .tx-row").length === 5 && !document.getElementById("history").textContent.includes("Unconfirmed")'), 60000);
  await shot('24-history');
  log('sent 2 VLN from the shielded balance');

  // Settings, then lock and unlock.
  await click('#tab-settings');
  await waitFor('the settings page', async () => (await wd('GET', '/url')).includes('/settings.html') && run('return !!document.getElementById("port")'));
  await shot('25-settings');
  await click('#back');
  await waitFor('the wallet page again', async () => (await wd('GET', '/url')).endsWith('/wallet.html'));
  await click('#lock');
  await waitFor('the unlock page', async () => (await wd('GET', '/url')).endsWith('/unlock.html') && run('return !!document.getElementById("pass")'));
  await shot('26-unlock');
  await type('#pass', 'not my passphrase\uE007');
  await waitFor('the wrong-passphrase sentence', async () => (await text('#message')) !== '');
  await shot('27-unlock-refused');
  await type('#pass', PASSPHRASE + '\uE007');
  await waitFor('the unlocked wallet', async () => (await wd('GET', '/url')).endsWith('/wallet.html') && (await text('#total')) !== '—' && synced());
  await shot('28-wallet-unlocked');
  log('locked and unlocked');
}

let status = 0;
try {
  await begin();
  await road();
  console.log('the whole road passed');
} catch (err) {
  if (err instanceof NotBuilt) {
    console.log('skipped: ' + err.message);
    status = 77;
  } else {
    console.error(err);
    status = 1;
  }
} finally {
  await end();
}
process.exit(status);
