// The pages at the two sizes the window allows, the smallest (960 × 640) and
// the one it opens at (1280 × 800), filled with the records of a real session
// and with the longest texts they can hold: no text runs outside its box or
// is cut off, no word or number breaks inside itself, every character is one
// the embedded fonts draw, and the buttons that carry each page on are in
// sight without scrolling. A picture of every state at both sizes goes to
// build/artefacts/pages for a person to look at.

import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { Browser, UI_DIR, never, refuse } from './harness.mjs';
import { CHALLENGE, PHRASE, SESSION, Z_ADDR, overview, preview, settingsView, sync } from './fixtures.mjs';
import { fontCoverage, layoutFaults } from './layout_checks.mjs';

const browser = new Browser();
before(() => browser.start());
after(() => browser.stop());

const PICTURES = process.env.VORLANE_UI_PICTURES || join(UI_DIR, '..', 'artefacts', 'pages');
const SIZES = [[960, 640], [1280, 800]];
const coverage = fontCoverage();

// The most a balance can show: every coin there will ever be.
const MAX_MONEY = '21000000.00000000 VLN';
// Real words of the phrase list that are among its longest.
const LONG_PHRASE = ['abstract', 'accident', 'aluminum', 'congress', 'darkness', 'disorder'].flatMap((w) => [w, w, w, w]);
// A status the worker writes when the node fails mid-sync: long, with a URL.
const SYNC_PROBLEM = sync('Sync problem', 'the node answered getaddressutxos with an error: connection reset by peer while reading the reply of http://127.0.0.1:18232/ (after 3 retries)');

const wallet = {
  wallet_overview: overview(),
  wallet_history: SESSION.history_sent,
  receive_address: SESSION.receive_address,
  receive_shielded_address: SESSION.receive_shielded_address,
  send_preview: SESSION.send_preview_shielded,
  shield_preview: SESSION.shield_preview,
  send_cancel: null,
  send_confirm: never(),
};
const onWallet = (over) => Object.assign({}, wallet, over);
const click = (selector) => async (p) => { await p.waitForSelector(selector + ':not([disabled])'); await p.click(selector); };

const STATES = [
  ['welcome', 'welcome.html', {}, ['#create', '#restore']],
  ['create', 'create.html', { onboard_new: refuse(SESSION.onboard_new_refused.refused) }, ['#continue'], async (p) => {
    await p.fill('#pass', 'short'); await p.fill('#pass2', 'short'); await p.click('#continue'); await p.waitForSelector('text=at least 10');
  }],
  ['phrase', 'seed.html', { onboard_reveal: PHRASE }, ['#wrote', '#no-screenshots'], async (p) => { await p.waitForSelector('#words li'); }],
  ['phrase-long-words', 'seed.html', { onboard_reveal: LONG_PHRASE }, ['#wrote', '#no-screenshots'], async (p) => { await p.waitForSelector('#words li'); }],
  ['phrase-shown-again', 'seed.html', { onboard_reveal: refuse(SESSION.onboard_reveal_again.refused) }, ['#wrote', '#start-over'],
    async (p) => { await p.waitForSelector('#start-over'); }],
  ['verify', 'verify.html', { onboard_challenge: CHALLENGE }, ['#open'], async (p) => { await p.waitForSelector('#questions .question'); }],
  ['restore', 'restore.html', {}, ['#restore'], async (p) => { await p.fill('#phrase', PHRASE.join(' ')); }],
  ['unlock', 'unlock.html', {}, ['#unlock']],
  ['settings', 'settings.html?from=wallet', { settings_get: SESSION.settings_get_open, settings_set: null, node_test: SESSION.node_test }, ['#save'],
    async (p) => { await click('#save')(p); await p.waitForSelector('text=Connected to your node'); }],
  ['settings-testnet', 'settings.html?from=welcome', { settings_get: settingsView() }, ['#save']],
  ['settings-custom', 'settings.html?from=unlock', { settings_get: settingsView({ nodeMode: 'Custom', customUrl: 'https://node.example.org:8232' }) }, ['#save']],
  ['overview', 'wallet.html', wallet, ['#overview-send', '#overview-receive', '#shield-btn'], async (p) => { await p.waitForSelector('.tx-row'); }],
  ['overview-largest', 'wallet.html', onWallet({
    wallet_overview: overview({ total: MAX_MONEY, transparent: MAX_MONEY, shielded: MAX_MONEY, spendable: MAX_MONEY,
      sub: SESSION.overview_funded.sub.map((part) => ({ label: part.label, value: MAX_MONEY })), sync: SYNC_PROBLEM }),
  }), ['#overview-send', '#overview-receive', '#shield-btn'], async (p) => { await p.waitForSelector('.tx-row'); }],
  ['overview-pending', 'wallet.html', onWallet({ wallet_overview: SESSION.overview_pending }), ['#overview-send', '#overview-receive'],
    async (p) => { await p.waitForSelector('#shielded-note'); }],
  ['receive', 'wallet.html', wallet, ['#copy-btn', '#new-taddr'], async (p) => { await p.click('#tab-receive'); await p.waitForSelector('#sapling-qr'); }],
  ['send', 'wallet.html', wallet, ['#review', '#max'], async (p) => {
    await p.click('#tab-send'); await p.click('#src-shielded'); await p.fill('#to', Z_ADDR); await p.fill('#memo', 'Lunch on the pier');
  }],
  ['send-refused', 'wallet.html', onWallet({ send_preview: refuse(SESSION.send_preview_transparent_refused.refused), wallet_overview: refuse('Node busy.') }),
    ['#review'], async (p) => {
      await p.click('#tab-send'); await p.fill('#to', SESSION.send_preview_shielded.to); await p.fill('#amt', '1'); await p.click('#review');
      await p.waitForSelector('text=Not enough spendable funds');
    }],
  ['confirm', 'wallet.html', onWallet({ send_preview: preview({ memo: 'Lunch on the pier\nsee you Friday', dust: '0.00000546 VLN' }) }),
    ['#confirm-btn', '#cancel-btn'], async (p) => {
      await p.click('#tab-send'); await p.fill('#to', SESSION.send_preview_shielded.to); await p.fill('#amt', '1.5'); await p.click('#review');
      await p.waitForSelector('#confirm-btn');
    }],
  ['confirm-shield', 'wallet.html', wallet, ['#confirm-btn', '#cancel-btn'], async (p) => { await click('#shield-btn')(p); await p.waitForSelector('#confirm-btn'); }],
  ['history', 'wallet.html', wallet, [], async (p) => { await p.click('#tab-history'); await p.waitForSelector('#history .tx-row'); }],
];

describe('the pages at the sizes the window allows', () => {
  mkdirSync(PICTURES, { recursive: true });
  for (const [name, path, script, main, act = async () => {}] of STATES) {
    for (const [width, height] of SIZES) {
      it(`${name} at ${width} × ${height}`, async () => {
        const view = await browser.open(path, script, { viewport: { width, height } });
        await view.page.evaluate(() => document.fonts.ready);
        await act(view.page);
        await view.page.evaluate(() => document.fonts.ready);
        await view.page.waitForFunction(() => [...document.images].every((img) => img.complete));
        await view.page.waitForTimeout(100);
        await view.page.screenshot({ path: join(PICTURES, `${name}-${width}x${height}.png`) });
        const faults = await view.page.evaluate(layoutFaults, { main, coverage });
        assert.deepEqual(faults, []);
        assert.deepEqual(view.errors, []);
        await view.close();
      });
    }
  }

  it('gives each part of the transparent balance one line, at both sizes', async () => {
    for (const [width, height] of SIZES) {
      const view = await browser.open('wallet.html', wallet, { viewport: { width, height } });
      await view.page.evaluate(() => document.fonts.ready);
      await view.page.waitForSelector('#sub-balances .sub-balance');
      const lines = await view.page.$$eval('#sub-balances .sub-balance', (rows) => rows.map((row) => {
        const [label, value] = row.children;
        const lineHeight = parseFloat(getComputedStyle(row).lineHeight);
        return [label.textContent, Math.round(row.getBoundingClientRect().height / lineHeight), label.getBoundingClientRect().top === value.getBoundingClientRect().top];
      }));
      assert.deepEqual(lines, SESSION.overview_funded.sub.map((part) => [part.label, 1, true]), `${width} × ${height}`);
      await view.close();
    }
  });
});
