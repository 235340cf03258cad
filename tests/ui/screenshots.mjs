// Pictures of every page and state at the window's size, for a person to
// look at: node screenshots.mjs <output folder>

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { Browser, never, refuse } from './harness.mjs';
import { CHALLENGE, PHRASE, T_ADDR, TXID, Z_ADDR, overview, preview, qrView, settingsView, sync } from './fixtures.mjs';

const out = process.argv[2] || 'ui-screenshots';
mkdirSync(out, { recursive: true });
const browser = await new Browser().start();
let count = 0;

async function shot(name, path, script, act = async () => {}) {
  const view = await browser.open(path, script);
  await view.page.evaluate(() => document.fonts.ready);
  await act(view.page);
  await view.page.waitForTimeout(150);
  await view.page.screenshot({ path: join(out, name + '.png') });
  if (view.errors.length) throw new Error(name + ': ' + view.errors.join('; '));
  await view.close();
  count++;
}

const wallet = {
  wallet_overview: overview(),
  wallet_history: { rows: overview().activity, note: '' },
  receive_address: qrView(T_ADDR),
  receive_shielded_address: qrView(Z_ADDR, 49),
  send_preview: preview(),
  send_cancel: null,
  shield_preview: preview({ to: Z_ADDR, kind: 'shield', amount: '28.74980000 VLN', total: '28.74990000 VLN', change: 'None', inputs: '3' }),
  send_confirm: TXID,
  import_key: 'tmEw8u3pXcV6n1LrY2bK9sHqD4fA7gZt5Jm',
  import_sweep_preview: preview({ kind: 'transparent', sweep: true, change: 'None', amount: '4.99990000 VLN', total: '5.00000000 VLN' }),
  wallet_rescan: 'Rescanning from block 1,100. Your balance may look low until the scan finishes.',
};

try {
  await shot('01-index-loading', 'index.html', { app_state: never() });
  await shot('02-index-error', 'index.html', { app_state: refuse('Internal error.') });
  await shot('03-welcome', 'welcome.html', {});
  await shot('04-create', 'create.html', {}, async (p) => { await p.fill('#pass', 'correct horse'); });
  await shot('05-create-refused', 'create.html', { onboard_new: refuse('The passphrases do not match.') }, async (p) => {
    await p.fill('#pass', 'correct horse battery'); await p.fill('#pass2', 'correct horse batery'); await p.click('#continue');
    await p.waitForSelector('text=do not match');
  });
  await shot('06-seed', 'seed.html', { onboard_reveal: PHRASE });
  await shot('07-seed-hidden', 'seed.html', { onboard_reveal: PHRASE }, async (p) => { await p.click('#toggle'); });
  await shot('08-seed-again', 'seed.html', { onboard_reveal: refuse('This recovery phrase was already shown once. Start over to create a new wallet.') });
  await shot('09-verify', 'verify.html', { onboard_challenge: CHALLENGE }, async (p) => {
    await p.click('#questions .question:nth-of-type(1) button >> nth=2');
  });
  await shot('10-verify-mismatch', 'verify.html', { onboard_challenge: CHALLENGE, onboard_verify: false }, async (p) => {
    for (let i = 1; i <= 3; i++) await p.click(`#questions .question:nth-of-type(${i}) button >> nth=0`);
    await p.click('#open');
    await p.waitForSelector('text=doesn’t match');
  });
  await shot('11-restore', 'restore.html', {}, async (p) => {
    await p.fill('#phrase', PHRASE.slice(0, 14).join(' '));
    await p.fill('#birthday', '1000');
  });
  await shot('12-restore-birthday-refused', 'restore.html', { restore_check_birthday: refuse('The birthday height must be a block number.') }, async (p) => {
    await p.fill('#phrase', PHRASE.join(' ')); await p.fill('#birthday', 'last week'); await p.fill('#pass', 'x'.repeat(12));
    await p.click('#restore'); await p.waitForSelector('text=block number');
  });
  await shot('13-unlock', 'unlock.html', {});
  await shot('14-unlock-wrong', 'unlock.html', { unlock: refuse('Wrong passphrase.') }, async (p) => {
    await p.fill('#pass', 'not it at all'); await p.click('#unlock'); await p.waitForSelector('text=Wrong passphrase.');
  });
  await shot('15-settings-public', 'settings.html?from=welcome', { settings_get: settingsView() });
  await shot('16-settings-ownnode', 'settings.html?from=wallet', { settings_get: settingsView({ network: 'Regtest', nodeMode: 'OwnNode', rpcPort: 18232 }), settings_set: null, node_test: 'Connected: Regtest node at block 1,204, 3 peers.' }, async (p) => {
    await p.click('#save'); await p.waitForSelector('text=Connected');
  });
  await shot('17-settings-custom-error', 'settings.html', { settings_get: settingsView({ nodeMode: 'Custom' }) }, async (p) => {
    await p.click('#save');
  });
  await shot('20-wallet-connecting', 'wallet.html', { wallet_overview: never() });
  await shot('21-wallet-overview', 'wallet.html', wallet);
  await shot('22-wallet-overview-syncing', 'wallet.html', Object.assign({}, wallet, {
    wallet_overview: overview({
      total: '0.00000000 VLN', transparent: '0.00000000 VLN', spendable: '0.00000000 VLN', shielded: '0.00000000 VLN',
      sub: [], shieldable: false, activity: [], scanNote: 'Scanning block 640 of 1,204: transactions may be missing until the scan finishes.',
      sync: sync('Scanning · block 640 of 1,204', 'Your node · 3 peers'), shieldedNote: 'Incoming notes appear once the scan reaches them.',
    }),
  }));
  await shot('23-wallet-offline', 'wallet.html', Object.assign({}, wallet, {
    wallet_overview: overview({ sync: sync('Node offline', 'Is vorlaned running? Retrying') }),
  }));
  await shot('24-wallet-send', 'wallet.html', wallet, async (p) => {
    await p.click('#tab-send'); await p.fill('#to', Z_ADDR); await p.fill('#amt', '2.5'); await p.fill('#memo', 'Thanks for lunch');
  });
  await shot('25-wallet-send-shielded-error', 'wallet.html', Object.assign({}, wallet, { send_preview: refuse('Not enough funds: 2.50010000 VLN needed, 1.00000000 VLN spendable.') }), async (p) => {
    await p.click('#tab-send'); await p.click('#src-shielded'); await p.fill('#to', T_ADDR); await p.fill('#amt', '2.5'); await p.click('#review');
    await p.waitForSelector('text=Not enough funds');
  });
  await shot('26-wallet-confirm-send', 'wallet.html', Object.assign({}, wallet, { send_preview: preview({ to: Z_ADDR, memo: 'Thanks for lunch\nsee you', notes: '1', dust: '0.00000120 VLN' }) }), async (p) => {
    await p.click('#tab-send'); await p.fill('#to', Z_ADDR); await p.fill('#amt', '2.5'); await p.click('#review'); await p.waitForSelector('#confirm-btn');
  });
  await shot('27-wallet-confirm-shield', 'wallet.html', wallet, async (p) => {
    await p.waitForSelector('#shield-btn:not([disabled])'); await p.click('#shield-btn'); await p.waitForSelector('#confirm-btn');
  });
  await shot('28-wallet-sent', 'wallet.html', wallet, async (p) => {
    await p.click('#tab-send'); await p.fill('#to', T_ADDR); await p.fill('#amt', '2.5'); await p.click('#review');
    await p.click('#confirm-btn'); await p.waitForSelector('#sent-txid');
  });
  await shot('29-wallet-receive', 'wallet.html', wallet, async (p) => {
    await p.click('#tab-receive'); await p.waitForSelector('#sapling-qr');
  });
  await shot('30-wallet-receive-locked-sapling', 'wallet.html', Object.assign({}, wallet, { receive_shielded_address: refuse('Finish checking your recovery phrase first.') }), async (p) => {
    await p.click('#tab-receive'); await p.waitForSelector('#sapling-note');
  });
  await shot('31-wallet-history', 'wallet.html', wallet, async (p) => {
    await p.click('#tab-history'); await p.waitForSelector('#history .tx-row');
  });
  await shot('32-wallet-import', 'wallet.html', wallet, async (p) => {
    await p.click('#tab-import'); await p.fill('#wif', 'cVt4o7BGAig1UXywgGSmARhxMdzP5qvQsxKkSsc1XEkw3tDTQFpy'); await p.click('#import-btn');
    await p.waitForSelector('#imported-panel');
  });
  await shot('33-wallet-confirm-import-sweep', 'wallet.html', wallet, async (p) => {
    await p.click('#tab-import'); await p.fill('#wif', 'cVt4o7BGAig1UXywgGSmARhxMdzP5qvQsxKkSsc1XEkw3tDTQFpy'); await p.click('#import-btn');
    await p.click('#isweep-btn'); await p.waitForSelector('#confirm-btn');
  });
  await shot('34-wallet-rescan-notice', 'wallet.html', Object.assign({}, wallet, { wallet_overview: overview({ network: 'Testnet' }) }), async (p) => {
    await p.click('#rescan'); await p.waitForSelector('#notice');
  });
  await shot('35-wallet-banner', 'wallet.html', Object.assign({}, wallet, { shield_preview: refuse('Nothing to shield: the transparent coins do not cover the fee.') }), async (p) => {
    await p.waitForSelector('#shield-btn:not([disabled])'); await p.click('#shield-btn'); await p.waitForSelector('#error-banner');
  });
  await shot('36-wallet-small-window', 'wallet.html', wallet, async (p) => { await p.setViewportSize({ width: 960, height: 640 }); });
  await shot('37-card-small-window', 'seed.html', { onboard_reveal: PHRASE }, async (p) => { await p.setViewportSize({ width: 960, height: 640 }); });
  console.log(`${count} screenshots in ${out}`);
} finally {
  await browser.stop();
}
