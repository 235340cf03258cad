// The whole road of a newcomer on the run command, in the real window: the
// test starts ./scripts/run itself, with its own node options and profile
// layout in a temporary profile, so the program it walks is the one a user
// gets (vorlane-wallet-regtest, started with --automation so that WebKit's
// WebDriver may drive its window under Xvfb), on a regtest node that mines a
// block every 5 s. Coins come from ./scripts/faucet. The road: create, write
// down the phrase, check it, watch the wallet sync, receive coins at a
// transparent and at a Sapling address, send from the transparent balance to
// a Sapling address, shield, send from the shielded balance to a Sapling
// address with a memo and to a transparent address, each mined and in the
// history, be refused another network, lock and unlock. Pictures of every
// page and state go to the folder given as the last argument
// (build/road-screenshots).
//
//   node real_window_road.mjs RUN FAUCET BUILD_DIR SHOTS

import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createHash } from 'node:crypto';
import { promisify } from 'node:util';
import { freePort, sleep, until as waitUntil } from './waiting.mjs';
import { webDriver } from './webdriver.mjs';

const [RUN, FAUCET, BUILD, SHOTS] = process.argv.slice(2);
const PROGRAM = BUILD && join(BUILD, 'app/vorlane-wallet-regtest');
const NODE = BUILD && join(BUILD, 'tools/regtest_node/vorlane-regtest-node');
const missing = [
  ['/usr/bin/Xvfb', 'xvfb'], ['/usr/bin/WebKitWebDriver', 'webkit2gtk-driver'], [RUN, 'the run command'],
  [FAUCET, 'the faucet'], [PROGRAM, 'the local chain\'s program'], [NODE, 'the regtest node'],
].filter(([path]) => !path || !existsSync(path)).map(([path, what]) => `${what} (${path})`);
if (missing.length) {
  console.log('skipped: missing ' + missing.join(', '));
  process.exit(77);
}

const PASSPHRASE = 'a long walk to the harbour at dawn';
const MEMO = 'Thanks for the coffee at the harbour';
// The local chain's program refuses another network with this sentence.
const REGTEST_ONLY = 'This program (vorlane-wallet-regtest) works only on the local Regtest chain that scripts/run starts. For the test network, start vorlane-wallet.';
// A Sapling address of the regression-test network that nobody here holds.
const SAPLING_PAYEE = 'vregtestsapling1qqqqqqqqqqqqqqqqqqcguyvaw2vjk4sdyeg0lc970u659lvhqq7t0np6hlup5lusxle755ee6fw';
const profile = mkdtempSync(join(tmpdir(), 'vorlane-road-'));
const children = [];
let runCommand;

// Waits for check() to give a true value, at most ms.
const until = (check, what, ms = 30000) =>
  waitUntil(check, what, ms, { fatal: (err) => err instanceof NotBuilt || err instanceof Fatal });

function start(command, args, options, name) {
  const child = spawn(command, args, options);
  children.push(child);
  child.on('error', (err) => console.log(`${name}: ${err.message}`));
  return child;
}

// What scripts/run and scripts/faucet are told: the build to take the
// program and node from (nothing is built), the temporary profile and the
// node's port.
let rpcPort;
const runEnv = () => ({ VORLANE_RUN_BUILD_DIR: BUILD, VORLANE_RUN_PROFILE: profile, VORLANE_RUN_PORT: String(rpcPort) });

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

// scripts/faucet, as a user runs it beside the run command.
async function faucet(address, amount) {
  const { stdout } = await promisify(execFile)(FAUCET, [address, amount], { env: { ...process.env, ...runEnv() } });
  return stdout.trim();
}

const driver = webDriver();
const { wd, click, clickText, type, run, text } = driver;

async function begin() {
  mkdirSync(SHOTS, { recursive: true });
  for (const old of readdirSync(SHOTS)) if (/^road-.*\.png$/.test(old)) rmSync(join(SHOTS, old));
  rpcPort = await freePort();
  const xvfb = start('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x900x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] }, 'Xvfb');
  let display = '';
  xvfb.stdio[3].on('data', (d) => { display += d; });
  await until(() => display.includes('\n'), 'the X server');

  // ./scripts/run --automation, with the program's inspector on a port of
  // the test's, in a process group of its own so that the end stops the
  // node and the program with it.
  const inspector = `127.0.0.1:${await freePort()}`;
  runCommand = spawn(RUN, ['--automation'], {
    detached: true, stdio: ['ignore', 'pipe', 'inherit'],
    env: {
      ...process.env, ...runEnv(), DISPLAY: ':' + display.trim(), WEBKIT_INSPECTOR_SERVER: inspector,
      XDG_CONFIG_HOME: join(profile, 'config'), VWALLET_TEST_FAST_KDF: '1',
    },
  });
  let out = '';
  runCommand.stdout.on('data', (d) => { out += d; process.stdout.write(d); });
  runCommand.on('exit', (code) => { runCommand.exited = code ?? 'a signal'; });
  await until(() => {
    if (runCommand.exited !== undefined) throw new Fatal(`scripts/run ended with ${runCommand.exited}`);
    return out.includes('run: regtest node on');
  }, 'the regtest node of scripts/run');
  cookie = readFileSync(join(profile, 'node/.cookie'), 'utf8').trim();

  const port = await freePort();
  start('WebKitWebDriver', [`--port=${port}`, `--target=${inspector}`], { stdio: 'ignore' }, 'WebKitWebDriver');
  driver.base = `http://127.0.0.1:${port}`;
  await until(async () => (await fetch(driver.base + '/status')).ok, 'WebKitWebDriver');
  // The program's inspector answers once its window is up.
  const created = await until(() => wd('POST', '/session', { capabilities: { alwaysMatch: {} } }), 'the program\'s window', 60000);
  driver.session = created.sessionId;
}

async function end() {
  if (driver.session) await wd('DELETE', `/session/${driver.session}`).catch(() => {});
  if (runCommand && runCommand.exited === undefined) {
    try { process.kill(-runCommand.pid, 'SIGTERM'); } catch (_) { /* already gone */ }
    await until(() => runCommand.exited !== undefined, 'the end of scripts/run', 10000).catch(() => {});
  }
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
// A failure that no more waiting can mend.
class Fatal extends Error {}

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

// The wallet page builds its markup afresh at every answer (its poll brings
// one every two seconds), and a click whose press and release fall on
// either side of a rebuild is lost; on a loaded machine that happens to any
// button now and then. So the element is clicked again every few seconds,
// within `ms` in all, until `took` shows that the click took. `took` must be
// false only while clicking again is harmless. A click that fails because
// the element went meanwhile (a late first click took) is left to `took`.
async function clickUntil(css, took, what, ms = 60000) {
  const end = Date.now() + ms;
  let failed = '';
  for (let attempt = 1; ; attempt++) {
    if (attempt > 1) console.log(`clicking ${css} again (click ${attempt}): the click before did not take${failed}`);
    failed = '';
    await click(css).catch((err) => { failed = ` (${err.message})`; });
    try {
      return await until(took, what, Math.min(3000, Math.max(end - Date.now(), 0)));
    } catch (err) {
      if (Date.now() >= end) throw err;
    }
  }
}

// Opens a tab of the wallet page: clicked until the screen's title shows.
const openTab = (tab, title) =>
  clickUntil(tab, async () => (await text('#screen-title')) === title, `the ${title} screen`);

// Clicks a button of the wallet page that is disabled while its work runs
// or goes with its screen: clicked until it is disabled or gone, so a second
// click only ever lands when the first one was lost.
const press = (css) =>
  clickUntil(css, () => run('const b = document.querySelector(arguments[0]); return !b || b.disabled', [css]), `the click on ${css}`);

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

// Confirms the preview on screen and pictures the confirmation and the sent
// transaction; its id.
async function confirm([confirmShot, sentShot]) {
  await waitFor('the confirmation of ' + confirmShot, () => run('return !!document.getElementById("confirm-btn")'), 120000);
  await shot(confirmShot);
  await press('#confirm-btn');
  const txid = await waitFor('the transaction of ' + sentShot, async () => {
    // Both read in one script run: the page may go from the confirmation to
    // the sent screen between two runs.
    const [shown, confirming] = await run(
      'const e = document.getElementById("sent-txid"); return [e ? e.textContent.trim() : null, !!document.getElementById("confirm-btn")]');
    if (shown === null && !confirming) {
      throw new Fatal('the confirmation ended without a transaction; the page shows: ' +
        (await run('return document.body.innerText')).replace(/\s+/g, ' '));
    }
    return /^[0-9a-f]{64}$/.test(shown) && shown;
  }, 180000);
  await shot(sentShot);
  await click('#back-to-overview');
  return txid;
}

// Pays `amount` VLN from the chosen balance, with a memo when one is given;
// the transaction's id.
async function send({ source, to, amount, memo, shots: [formShot, confirmShot, sentShot] }) {
  await openTab('#tab-send', 'Send VLN');
  await present(source);
  await click(source);
  await type('#to', to);
  await type('#amt', amount);
  if (memo) await type('#memo', memo);
  await shot(formShot);
  await press('#review');
  if (memo) await waitFor('the memo on the confirmation', async () => (await run('return document.body.innerText')).includes(memo), 120000);
  return confirm([confirmShot, sentShot]);
}

const historyRows = () => run('return [...document.querySelectorAll("#history .tx-row")].map((r) => r.innerText)');

// Waits for the transaction to be mined by the node's own blocks and for the
// history to show `rows` rows, none unconfirmed; pictures the history.
async function minedInHistory(txid, rows, picture) {
  await waitFor('the block of ' + txid, async () => ((await rpc('getrawtransaction', [txid, 1])).confirmations || 0) >= 1, 60000);
  await openTab('#tab-history', 'History');
  await waitFor(`${rows} confirmed rows in the history`, async () => {
    const shown = await historyRows();
    return shown.length === rows && !shown.some((row) => row.includes('Unconfirmed'));
  }, 60000);
  await shot(picture);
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

  // Receive: both addresses, then coins from the faucet to each.
  await openTab('#tab-receive', 'Receive VLN');
  await waitFor('the receive addresses', async () => /^[1-9A-HJ-NP-Za-km-z]{30,}$/.test(await text('#recv-addr')) && (await text('#sapling-addr')).startsWith('vregtestsapling1'));
  const taddr = await text('#recv-addr');
  const zaddr = await text('#sapling-addr');
  await shot('12-receive');
  log(await faucet(taddr, '12.5'));
  log(await faucet(zaddr, '10'));
  await openTab('#tab-overview', 'Overview');
  await waitFor('the faucet\'s coins', async () => { const b = await balances(); return b.transparent === 12.5 && b.shielded === 10 && synced(); }, 90000);
  await waitFor('the shield button', () => run('return !document.getElementById("shield-btn").disabled'));
  await shot('13-wallet-funded');
  await openTab('#tab-history', 'History');
  await waitFor('the three received rows', async () => (await historyRows()).length === 3, 30000);
  await shot('14-history-funded');
  log('received 12.5 VLN at the transparent address and 10 VLN at the Sapling one');

  // From the transparent balance to a Sapling address.
  let txid = await send({ source: '#src-transparent', to: SAPLING_PAYEE, amount: '1.5', shots: ['15-send-t-to-z-form', '16-send-t-to-z-confirm', '17-sent-t-to-z'] });
  await minedInHistory(txid, 4, '18-history-t-to-z');
  await openTab('#tab-overview', 'Overview');
  await waitFor('the send in the balance', async () => { const b = await balances(); return b.total < 21 && b.total > 20.99 && synced(); }, 60000);
  log('sent 1.5 VLN from the transparent balance to a Sapling address');

  // Shield the rest.
  await waitFor('the shield button', () => run('return !document.getElementById("shield-btn").disabled'));
  await press('#shield-btn');
  txid = await confirm(['19-shield-confirm', '20-shielded']);
  await minedInHistory(txid, 5, '21-history-shielded');
  await openTab('#tab-overview', 'Overview');
  await waitFor('the shielded balance', async () => { const b = await balances(); return b.shielded === b.total && b.total > 20.98 && b.transparent === 0 && synced(); }, 90000);
  await shot('22-wallet-shielded');
  log('shielded the transparent balance');

  // From the shielded balance: to a Sapling address with a memo, then to a
  // transparent address.
  txid = await send({ source: '#src-shielded', to: SAPLING_PAYEE, amount: '2', memo: MEMO, shots: ['23-send-z-to-z-form', '24-send-z-to-z-confirm', '25-sent-z-to-z'] });
  await minedInHistory(txid, 6, '26-history-z-to-z');
  log('sent 2 VLN with a memo from the shielded balance to a Sapling address');
  txid = await send({ source: '#src-shielded', to: PAYEE, amount: '1', shots: ['27-send-z-to-t-form', '28-send-z-to-t-confirm', '29-sent-z-to-t'] });
  await minedInHistory(txid, 7, '30-history-z-to-t');
  await openTab('#tab-overview', 'Overview');
  await waitFor('the shielded sends in the balance', async () => { const b = await balances(); return b.shielded < 18 && b.shielded > 17.97 && synced(); }, 60000);
  await shot('31-wallet-after-sends');
  log('sent 1 VLN from the shielded balance to a transparent address');

  // Another network is refused, and nothing changes.
  await click('#tab-settings');
  await waitFor('the settings page', async () => (await wd('GET', '/url')).includes('/settings.html') && run('return !!document.getElementById("port")'));
  await shot('32-settings');
  await clickText('button', 'Testnet');
  await clickText('button', 'Save and test');
  await waitFor('the refusal of another network', async () => (await run('return document.body.innerText')).includes(REGTEST_ONLY));
  await shot('33-settings-testnet-refused');
  log('refused another network');

  // Lock and unlock.
  await click('#back');
  await waitFor('the wallet page again', async () => (await wd('GET', '/url')).endsWith('/wallet.html'));
  await press('#lock');
  await waitFor('the unlock page', async () => (await wd('GET', '/url')).endsWith('/unlock.html') && run('return !!document.getElementById("pass")'));
  await shot('34-unlock');
  await type('#pass', 'not my passphrase\uE007');
  await waitFor('the wrong-passphrase sentence', async () => (await text('#message')) !== '');
  await shot('35-unlock-refused');
  await type('#pass', PASSPHRASE + '\uE007');
  await waitFor('the unlocked wallet', async () => (await wd('GET', '/url')).endsWith('/wallet.html') && (await text('#total')) !== '—' && synced());
  await shot('36-wallet-unlocked');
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
