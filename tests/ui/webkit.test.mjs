// A newcomer's road through the pages in WebKitGTK, the engine of the
// program's window, under Xvfb: WebKit's WebDriver (WebKitWebDriver with
// MiniBrowser) types and clicks through create, the phrase, the check, the
// wallet, a send with its confirmation, receive, lock and unlock, against a
// scripted wallet that keeps its own state. Pictures of each step go to
// build/ui-screenshots/webkit-*.png.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, it } from 'node:test';
import { UI_DIR, isRefusal, refuse } from './harness.mjs';
import { CHALLENGE, PHRASE, T_ADDR, TXID, Z_ADDR, overview, preview, qrView } from './fixtures.mjs';
import { startServer } from './server.mjs';
import { freePort } from './waiting.mjs';
import { webDriver } from './webdriver.mjs';

const MINIBROWSER = ['/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser', '/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1/MiniBrowser']
  .find((p) => existsSync(p));
const SHOTS = process.argv[2] || join(UI_DIR, '..', 'ui-screenshots');
const missing = [
  ['/usr/bin/Xvfb', 'xvfb'], ['/usr/bin/WebKitWebDriver', 'webkit2gtk-driver'],
].filter(([path]) => !existsSync(path)).map(([, pkg]) => pkg);
if (!MINIBROWSER) missing.push('MiniBrowser (libwebkit2gtk-4.1)');
if (!existsSync(join(UI_DIR, 'index.html'))) missing.push(UI_DIR);
if (missing.length) {
  console.log('skipped: missing ' + missing.join(', '));
  process.exit(77);
}

const PASSPHRASE = 'correct horse battery staple';
const wallet = { created: false, unlocked: false, verified: false };
const calls = [];
const script = {
  app_state: () => ({ hasWallet: wallet.created, unlocked: wallet.unlocked, needsBackup: wallet.unlocked && !wallet.verified, network: 'Regtest' }),
  onboard_new: ({ passphrase, confirm }) => {
    if (passphrase !== confirm) return refuse('The passphrases do not match.');
    Object.assign(wallet, { created: true, unlocked: true });
    return null;
  },
  onboard_reveal: () => PHRASE,
  onboard_challenge: () => CHALLENGE,
  onboard_verify: ({ answers }) => {
    wallet.verified = answers.length === 3 && answers.every((a) => PHRASE[a.n - 1] === a.w);
    return wallet.verified;
  },
  wallet_overview: () => (wallet.unlocked ? overview() : refuse('The wallet is locked.')),
  wallet_history: () => ({ rows: overview().activity, note: '' }),
  receive_address: () => qrView(T_ADDR),
  receive_shielded_address: () => qrView(Z_ADDR, 49),
  send_preview: () => preview({ to: Z_ADDR, memo: 'Thanks for lunch' }),
  send_cancel: () => null,
  send_confirm: () => TXID,
  lock_wallet: () => { wallet.unlocked = false; return null; },
  unlock: ({ passphrase }) => {
    if (passphrase !== PASSPHRASE) return refuse('Wrong passphrase.');
    wallet.unlocked = true;
    return false;
  },
  settings_get: () => ({ network: 'Regtest', nodeMode: 'OwnNode', rpcPort: 18799, cookiePath: '/home/you/.cache/zebra/.cookie', customUrl: '', allowUnshieldedCoinbase: true, publicUrl: '' }),
};

async function bridge(cmd, args) {
  calls.push({ cmd, args });
  if (!Object.hasOwn(script, cmd)) return { reject: `Command ${cmd} not found` };
  const answer = await script[cmd](args);
  return isRefusal(answer) ? { reject: answer.value } : { resolve: answer };
}

let xvfb;
let driver;
let server;
const web = webDriver();
const { wd, click, type, run, text } = web;

before(async () => {
  server = await startServer(UI_DIR, { bridge });
  xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await new Promise((resolve) => xvfb.stdio[3].on('data', (d) => resolve(String(d).trim())));
  const port = await freePort();
  driver = spawn('WebKitWebDriver', [`--port=${port}`], { env: Object.assign({}, process.env, { DISPLAY: ':' + display }), stdio: 'ignore' });
  web.base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try { await fetch(web.base + '/status'); break; } catch (_) { await new Promise((r) => setTimeout(r, 100)); }
  }
  const created = await wd('POST', '/session', { capabilities: { alwaysMatch: { browserName: 'MiniBrowser',
    'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] } } } });
  web.session = created.sessionId;
  await wd('POST', '/window/rect', { width: 1280, height: 800 });
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  if (web.session) await wd('DELETE', `/session/${web.session}`).catch(() => {});
  if (driver) driver.kill();
  if (xvfb) xvfb.kill();
  if (server) await server.close();
});

async function until(check, what, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    try { if (await check()) return; } catch (_) { /* the page is changing */ }
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const onPage = (page) => until(async () => (await wd('GET', '/url')).endsWith(page) && (await run('return document.readyState')) === 'complete', page);
const present = (css) => until(async () => (await run(`return !!document.querySelector(${JSON.stringify(css)})`)) === true, css);
async function shot(name) {
  await new Promise((r) => setTimeout(r, 300));
  writeFileSync(join(SHOTS, `webkit-${name}.png`), Buffer.from(await wd('GET', '/screenshot'), 'base64'));
}

it('takes a newcomer from the first start to a sent payment, a lock and an unlock', async () => {
  await wd('POST', '/url', { url: server.origin + '/index.html' });
  await onPage('/welcome.html');
  await present('#create');
  await until(async () => (await run('return document.fonts.status')) === 'loaded', 'the fonts');
  assert.equal(await run('return Object.isFrozen(Object.prototype)'), true);
  assert.deepEqual(await run('return [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family.replace(/"/g, "")).sort()'),
    ['Chakra Petch', 'IBM Plex Sans', 'JetBrains Mono']);
  await shot('01-welcome');

  await click('#create');
  await onPage('/create.html');
  await type('#pass', PASSPHRASE);
  await type('#pass2', PASSPHRASE + 'x');
  await click('#continue');
  await until(async () => (await text('#message')) === 'The passphrases do not match.', 'the refusal');
  assert.deepEqual(await run('return [...document.querySelectorAll("input")].map((e) => e.value)'), ['', '']);
  await shot('02-create-refused');
  await type('#pass', PASSPHRASE);
  await type('#pass2', PASSPHRASE + '\uE007');
  await onPage('/seed.html');
  await present('#words li');
  assert.deepEqual(await run('return [...document.querySelectorAll("#words li")].map((li) => li.lastElementChild.textContent)'), PHRASE);
  await shot('03-phrase');

  await click('#wrote');
  await onPage('/verify.html');
  await present('#questions .question');
  for (const [i, q] of CHALLENGE.entries()) {
    await click(`#questions .question:nth-of-type(${i + 1}) button:nth-of-type(${q.opts.indexOf(PHRASE[q.n - 1]) + 1})`);
  }
  assert.equal(await run('return document.querySelectorAll("button[aria-pressed=true]").length'), 3);
  await shot('04-check');
  await click('#open');
  await onPage('/wallet.html');
  assert.equal(wallet.verified, true);
  await until(async () => (await text('#total')) === overview().total, 'the overview');
  await shot('05-wallet');

  await click('#tab-send');
  await type('#to', Z_ADDR);
  await type('#amt', '2.5');
  await type('#memo', 'Thanks for lunch');
  await click('#review');
  await present('#confirm-btn');
  await shot('06-confirm');
  await click('#confirm-btn');
  await present('#sent-txid');
  assert.equal(await text('#sent-txid'), TXID);
  await shot('07-sent');
  assert.deepEqual(calls.find((c) => c.cmd === 'send_preview').args.req, { to: Z_ADDR, amount: '2.5', max: false, memo: 'Thanks for lunch', fromShielded: false });

  await click('#tab-receive');
  await present('#sapling-qr');
  await shot('08-receive');

  await click('#lock');
  await onPage('/unlock.html');
  await type('#pass', 'not the passphrase\uE007');
  await until(async () => (await text('#message')) === 'Wrong passphrase.', 'the wrong-passphrase sentence');
  await shot('09-unlock-refused');
  await type('#pass', PASSPHRASE + '\uE007');
  await onPage('/wallet.html');
  await until(async () => (await text('#total')) === overview().total, 'the overview after unlocking');

  await click('#tab-settings');
  await onPage('/settings.html?from=wallet');
  await present('#port');
  await shot('10-settings');
  await click('#back');
  await onPage('/wallet.html');
});
