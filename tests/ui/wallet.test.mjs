// The wallet page: polling and the status line, the overview, send with its
// confirmation, receive, history, key import, rescan and lock.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { Browser, never, refuse, textOf, until } from './harness.mjs';
import { ROWS, SESSION, T_ADDR, TXID, Z_ADDR, overview, preview, qrView, sync } from './fixtures.mjs';

const browser = new Browser();
before(() => browser.start());
after(() => browser.stop());

const ACCENT = 'rgb(242, 104, 34)';
const TROUBLE = 'rgb(232, 84, 58)';
const GREY = 'rgb(140, 140, 140)';
const IMPORTED = 'tmEw8u3pXcV6n1LrY2bK9sHqD4fA7gZt5Jm';

function wallet(over = {}) {
  return Object.assign({
    wallet_overview: overview(),
    wallet_history: { rows: ROWS, note: '' },
    receive_address: qrView(T_ADDR),
    receive_new_address: SESSION.receive_new_address,
    receive_shielded_address: SESSION.receive_shielded_address,
    receive_new_shielded_address: qrView('vregtestsapling1new', 49),
    send_preview: preview(),
    shield_preview: SESSION.shield_preview,
    import_key: IMPORTED,
    import_sweep_preview: preview({ sweep: true, change: 'None' }),
    import_shield_preview: SESSION.shield_preview,
    send_confirm: TXID,
    send_cancel: null,
    wallet_rescan: 'Rescanning from block 1,100.',
    lock_wallet: null,
    app_state: never(),
    settings_get: never(),
  }, over);
}

async function open(over, options) {
  const view = await browser.open('wallet.html', wallet(over), options);
  return view;
}

async function loaded(view) {
  await until(async () => (await textOf(view.page, '#total')) !== '—', 5000, 'the first overview');
}

async function sendForm(view, { to = T_ADDR, amount = '2.5', memo = '' } = {}) {
  await view.page.click('#tab-send');
  await view.page.fill('#to', to);
  await view.page.fill('#amt', amount);
  await view.page.fill('#memo', memo);
}

async function toConfirm(view, fields) {
  await sendForm(view, fields);
  await view.page.click('#review');
  await view.page.waitForSelector('#confirm-btn');
}

describe('polling and the status line', () => {
  it('asks for the overview on opening and every 2 s, but not while a preview is running', async () => {
    let answer;
    const view = await open({ send_preview: () => new Promise((r) => { answer = r; }) }, { clock: true });
    await until(() => view.named('wallet_overview').length === 1);
    await view.page.clock.runFor(2000);
    await until(() => view.named('wallet_overview').length === 2);
    await sendForm(view, {});
    await view.page.click('#review');
    await until(() => answer);
    const during = view.named('wallet_overview').length;
    await view.page.clock.runFor(6000);
    await view.page.waitForTimeout(100);
    assert.equal(view.named('wallet_overview').length, during);
    answer(preview());
    await view.page.waitForSelector('#confirm-btn');
    await view.page.clock.runFor(2000);
    await until(() => view.named('wallet_overview').length > during);
    await view.close();
  });

  it('goes to the start page when the wallet is locked, and shows any other failure in the banner', async () => {
    let view = await open({ wallet_overview: refuse('The wallet is locked.') });
    await view.page.waitForURL('**/index.html');
    for (const text of ['Node busy.', 'Error: The wallet is locked.', 'The wallet is locked. ']) {
      view = await open({ wallet_overview: refuse(text) });
      await until(async () => (await view.page.$('#error-banner')) !== null);
      assert.equal(await view.page.$eval('#error-banner', (b) => b.textContent), text);
    }
  });

  it('keeps an action’s error through successful polls, and clears a poll’s own error with the next one', async () => {
    let pollFails = true;
    const view = await open({
      shield_preview: refuse('Nothing to shield.'),
      wallet_overview: () => (pollFails ? refuse('Node busy.') : overview()),
    }, { clock: true });
    await until(async () => (await textOf(view.page, '#error-banner')) === 'Node busy.');
    pollFails = false;
    await view.page.clock.runFor(2000);
    await until(async () => (await view.page.$('#error-banner')) === null, 5000, 'a successful poll to clear its own error');
    await view.page.click('#shield-btn');
    await until(async () => (await textOf(view.page, '#error-banner')) === 'Nothing to shield.');
    const polls = view.named('wallet_overview').length;
    await view.page.clock.runFor(4000);
    await until(() => view.named('wallet_overview').length >= polls + 2, 5000, 'two more polls');
    await view.page.waitForTimeout(100);
    assert.equal(await textOf(view.page, '#error-banner'), 'Nothing to shield.');
    await view.close();
  });

  const dots = [
    [null, GREY, 'Connecting…', ''],
    [sync('Node offline', 'Is vorlaned running? Retrying'), TROUBLE],
    [sync('Custom node unreachable', 'Retrying'), TROUBLE],
    [sync('Node busy', ''), TROUBLE],
    [sync('Wrong network', 'Node is on Mainnet'), TROUBLE],
    [sync('Sync problem', 'the node settings changed'), TROUBLE],
    [sync('Synced · block 1,000', 'Your node · 1 peer', true), ACCENT],
    [sync('Connecting…', 'OwnNode'), GREY],
    [sync('Scanning · block 10 of 20', ''), GREY],
    [SESSION.overview_sent.sync, ACCENT],
    // The words are matched as written, case included.
    [sync('Node Offline', ''), GREY],
    [sync('Own node Busy', ''), GREY],
    [sync('wrong network', ''), GREY],
    [sync('Sync Problem', ''), GREY],
    [sync('Node UNREACHABLE', ''), GREY],
  ];
  for (const [status, colour, label = status && status.label, detail = status && status.detail] of dots) {
    it(`shows "${label}" with a ${colour} dot`, async () => {
      const view = await open({ wallet_overview: status ? overview({ sync: status }) : never() });
      if (status) await loaded(view);
      assert.equal(await view.page.$eval('#sync-dot', (d) => d.style.backgroundColor), colour);
      assert.equal(await textOf(view.page, '#sync-label'), label);
      assert.equal(await textOf(view.page, '#sync-detail'), detail);
      assert.equal(await view.page.getAttribute('#sync-status', 'aria-live'), 'polite');
    });
  }
});

describe('the overview', () => {
  it('shows dashes and "Loading…" before the first answer, with Shield it disabled', async () => {
    const view = await open({ wallet_overview: never() });
    for (const id of ['#total', '#shielded-value', '#transparent-value']) assert.equal(await textOf(view.page, id), '—');
    assert.equal(await textOf(view.page, '#activity-empty'), 'Loading…');
    assert.equal(await view.page.$eval('#shield-btn', (b) => b.disabled), true);
    assert.equal(await textOf(view.page, '#screen-title'), 'Overview');
    assert.equal(await textOf(view.page, '#badge'), 'Testnet beta · Sapling, no Orchard yet');
  });

  it('shows the balances, their parts, the notes and the badge of the network', async () => {
    const view = await open({ wallet_overview: overview({ shieldedNote: 'Notes arrive as the scan reaches them.', scanNote: 'Scanning block 640 of 1,204.' }) });
    await loaded(view);
    const ov = SESSION.overview_funded;
    assert.equal(await textOf(view.page, '#total'), ov.total);
    assert.equal(await textOf(view.page, '#spendable'), ov.spendable + ' spendable now');
    assert.equal(await textOf(view.page, '#shielded-value'), ov.shielded);
    assert.equal(await textOf(view.page, '#shielded-note'), 'Notes arrive as the scan reaches them.');
    assert.equal(await textOf(view.page, '#transparent-value'), ov.transparent);
    assert.equal(await textOf(view.page, '#scan-note'), 'Scanning block 640 of 1,204.');
    assert.ok(await view.page.$('#shielded-tile >> text=Orchard is not supported yet.'));
    assert.deepEqual(await view.page.$$eval('#sub-balances .sub-balance', (rows) => rows.map((r) => [...r.children].map((c) => c.textContent))),
      ov.sub.map((part) => [part.label, part.value]));
    assert.equal(await textOf(view.page, '#badge'), 'Regtest · Sapling, no Orchard yet');
  });

  it('disables Shield it while a preview runs, its own or another, and marks the pressed one as working', async () => {
    let answerShield;
    const view = await open({ shield_preview: () => new Promise((r) => { answerShield = r; }), send_preview: never() });
    await loaded(view);
    assert.equal(await view.page.$('#shield-btn .spinner'), null);
    await view.page.click('#shield-btn');
    await until(() => answerShield);
    assert.deepEqual(await view.page.$eval('#shield-btn', (b) => [b.disabled, b.getAttribute('aria-busy'), !!b.querySelector('.spinner')]), [true, 'true', true]);
    assert.equal(await textOf(view.page, '#shield-btn'), 'Shield it');
    answerShield(refuse('Nothing to shield.'));
    await until(async () => !(await view.page.$eval('#shield-btn', (b) => b.disabled)));
    assert.deepEqual(await view.page.$eval('#shield-btn', (b) => [b.getAttribute('aria-busy'), !!b.querySelector('.spinner')]), [null, false]);
    await sendForm(view, {});
    await view.page.click('#review');
    await until(() => view.named('send_preview').length === 1);
    await view.page.click('#tab-overview');
    assert.equal(await view.page.$eval('#shield-btn', (b) => b.disabled), true);
    assert.equal(await view.page.$('#shield-btn .spinner'), null);
  });

  it('enables Shield it only when shielding is possible', async () => {
    for (const [shieldable, disabled] of [[true, false], [false, true]]) {
      const view = await open({ wallet_overview: overview({ shieldable }) });
      await loaded(view);
      assert.equal(await view.page.$eval('#shield-btn', (b) => b.disabled), disabled);
    }
  });

  it('says why there are no transactions', async () => {
    for (const [scanNote, text] of [['', 'No transactions yet.'], ['Scanning block 1 of 9.', 'No transactions found yet.']]) {
      const view = await open({ wallet_overview: overview({ activity: [], scanNote }) });
      await loaded(view);
      assert.equal(await textOf(view.page, '#activity-empty'), text);
    }
  });

  it('draws each row by its direction, with the time, the confirmations and the amount', async () => {
    const [pending, moved, received] = ROWS;
    const mined = SESSION.history_sent.rows.find((row) => row.dir === 'coinbase' && row.confirmations > 1);
    const rows = [
      pending,
      Object.assign({}, moved, { time: null, confirmations: 2 }),
      Object.assign({}, received, { time: 1765950000, confirmations: 1 }),
      Object.assign({}, mined, { time: null, confirmations: 100 }),
    ];
    const view = await open({ wallet_overview: overview({ activity: rows }) });
    await loaded(view);
    const drawn = await view.page.$$eval('#activity .tx-row', (els) => els.map((el) => {
      const [icon] = el.children;
      return {
        icon: icon.getAttribute('data-icon'), iconColour: icon.style.color, when: el.querySelector('.tx-when').textContent,
        amt: el.querySelector('.tx-amt').textContent, amtColour: el.querySelector('.tx-amt').style.color,
      };
    }));
    const stamp = await view.page.evaluate(() => new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(1765950000 * 1000)));
    assert.deepEqual(drawn, [
      { icon: '↑', iconColour: 'rgb(217, 217, 217)', when: 'Unconfirmed', amt: pending.amt, amtColour: 'rgb(255, 255, 255)' },
      { icon: '↻', iconColour: 'rgb(217, 217, 217)', when: '2 confirmations', amt: moved.amt, amtColour: 'rgb(255, 255, 255)' },
      { icon: '↓', iconColour: ACCENT, when: `${stamp} · 1 confirmation`, amt: received.amt, amtColour: ACCENT },
      { icon: '◆', iconColour: ACCENT, when: '100 confirmations', amt: mined.amt, amtColour: ACCENT },
    ]);
    // Drawn, not set in type: no icon leans on a font the page lacks.
    assert.deepEqual(await view.page.$$eval('#activity .tx-icon', (icons) => icons.map((i) => [i.textContent, !!i.querySelector('svg path[d]')])),
      [['', true], ['', true], ['', true], ['', true]]);
  });
});

describe('send', () => {
  it('has its switch, fields and privacy panel', async () => {
    const view = await open();
    await loaded(view);
    await view.page.click('#tab-send');
    assert.equal(await textOf(view.page, '#screen-title'), 'Send VLN');
    assert.equal(await view.page.getAttribute('#tab-send', 'aria-current'), 'page');
    assert.equal(await view.page.getAttribute('#to', 'placeholder'), 'Transparent or Sapling address');
    assert.equal(await view.page.getAttribute('#amt', 'inputmode'), 'decimal');
    assert.equal(await textOf(view.page, 'label[for=memo]'), 'Memo (optional, Sapling addresses only, encrypted, up to 512 bytes)');
    assert.equal(await view.page.$eval('#memo', (m) => m.rows), 2);
    assert.equal(await textOf(view.page, '#available'), SESSION.overview_funded.spendable + ' transparent spendable');
    assert.equal(await textOf(view.page, '#privacy-title'), 'Transparent');
    assert.ok(await view.page.$('text=Paying from your transparent balance: the sender and amount are public on chain. Sending to a Sapling address hides the receiver.'));
    await view.page.click('#src-shielded');
    assert.equal(await view.page.getAttribute('#src-shielded', 'aria-pressed'), 'true');
    assert.equal(await textOf(view.page, '#available'), SESSION.overview_funded.shielded + ' shielded spendable');
    assert.equal(await textOf(view.page, '#privacy-title'), 'Shielded');
    assert.ok(await view.page.$('text=You will see the exact fee and change on the next screen before anything is signed.'));
  });

  it('asks for a recipient and an amount before calling anything', async () => {
    const view = await open();
    await sendForm(view, { to: '  ', amount: '' });
    await view.page.click('#review');
    assert.equal(await textOf(view.page, '#send-message'), 'Enter an address to send to.');
    await view.page.click('#max');
    assert.equal(await textOf(view.page, '#send-message'), 'Enter an address to send to.');
    await view.page.fill('#to', T_ADDR);
    await view.page.click('#review');
    assert.equal(await textOf(view.page, '#send-message'), 'Enter an amount.');
    await view.page.click('#src-shielded');
    assert.equal(await textOf(view.page, '#send-message'), '');
    assert.equal(view.named('send_preview').length, 0);
  });

  it('sends the request as typed: trimmed recipient and amount, the memo untouched, null when empty', async () => {
    const view = await open({ send_preview: refuse('Not ready to send: the wallet is still catching up.') });
    await sendForm(view, { to: `  ${Z_ADDR} `, amount: ' 1.5 ', memo: '  ' });
    await view.page.click('#src-shielded');
    await view.page.click('#review');
    await until(async () => (await textOf(view.page, '#send-message')) === 'Not ready to send: the wallet is still catching up.');
    await view.page.fill('#memo', '');
    await view.page.fill('#amt', '');
    await view.page.click('#max');
    await until(() => view.named('send_preview').length === 2);
    assert.deepEqual(view.named('send_preview').map((c) => c.args.req), [
      { to: Z_ADDR, amount: '1.5', max: false, memo: '  ', fromShielded: true },
      { to: Z_ADDR, amount: null, max: true, memo: null, fromShielded: true },
    ]);
  });

  it('goes send → confirm → sent, and polls at once', async () => {
    const sent = preview({ memo: 'line one\nline two', notes: '2', dust: '0.00000100 VLN' });
    const view = await open({ send_preview: sent });
    await loaded(view);
    await toConfirm(view, {});
    assert.equal(await textOf(view.page, '#confirm-heading'), 'Confirm send');
    assert.equal(await view.page.$('#confirm-lead'), null);
    assert.equal(await textOf(view.page, '#confirm-to'), sent.to);
    const rows = await view.page.$$eval('.confirm-row', (els) => els.map((el) => [...el.children].map((c) => c.textContent)));
    assert.deepEqual(rows, [
      ['Amount', sent.amount], ['Network fee', sent.fee], ['Total leaving wallet', sent.total],
      ['Change back to you', sent.change], ['Transparent inputs spent', sent.inputs], ['Shielded notes spent', '2'],
      ['Memo (encrypted to the receiver)', 'line one\nline two'], ['Change too small to keep, added to fee', '0.00000100 VLN'],
    ]);
    assert.ok(await view.page.$('text=Check the address character by character against where you copied it from. A transaction cannot be reversed once sent.'));
    assert.equal(await textOf(view.page, '#confirm-btn'), 'Confirm and send');
    const polls = view.named('wallet_overview').length;
    await view.page.click('#confirm-btn');
    await view.page.waitForSelector('#sent-txid');
    assert.deepEqual(view.named('send_confirm')[0].args, { id: preview().id });
    assert.equal(await textOf(view.page, '#sent-txid'), TXID);
    assert.ok(await view.page.$('text=The transaction was accepted by the node. Transaction id:'));
    assert.equal(await view.page.getAttribute('#tab-send', 'aria-current'), 'page');
    await until(() => view.named('wallet_overview').length > polls);
    assert.equal(view.named('send_cancel').length, 0);
    await view.page.click('#back-to-overview');
    assert.equal(await textOf(view.page, '#screen-title'), 'Overview');
    await view.page.click('#tab-send');
    assert.deepEqual(await view.page.$$eval('#to, #amt', (els) => els.map((e) => e.value)), ['', '']);
  });

  it('shows that a preview and a confirmation are under way at the button pressed, and nowhere else', async () => {
    let answerPreview;
    let answerConfirm;
    const view = await open({
      send_preview: () => new Promise((r) => { answerPreview = r; }),
      send_confirm: () => new Promise((r) => { answerConfirm = r; }),
    });
    await sendForm(view, {});
    const working = () => view.page.$$eval('[aria-busy=true]', (els) => els.map((el) => [el.id, !!el.querySelector('.spinner')]));
    assert.deepEqual(await working(), []);
    await view.page.click('#review');
    await until(() => answerPreview);
    assert.deepEqual(await working(), [['review', true]]);
    assert.equal(await textOf(view.page, '#review'), 'Review send');
    answerPreview(preview());
    await view.page.waitForSelector('#confirm-btn');
    assert.deepEqual(await working(), []);
    await view.page.click('#confirm-btn');
    await until(() => answerConfirm);
    assert.deepEqual(await working(), [['confirm-btn', true]]);
    assert.equal(await textOf(view.page, '#confirm-btn'), 'Confirm and send');
    answerConfirm(TXID);
    await view.page.waitForSelector('#sent-txid');
    assert.deepEqual(await working(), []);
  });

  it('asks for the review when Enter is pressed in the recipient, which wraps over two lines', async () => {
    const view = await open({ send_preview: refuse('Invalid address.') });
    await sendForm(view, { to: Z_ADDR, amount: '1' });
    assert.deepEqual(await view.page.$eval('#to', (t) => [t.localName, t.rows]), ['textarea', 2]);
    await view.page.focus('#to');
    await view.page.keyboard.press('Enter');
    await until(() => view.named('send_preview').length === 1);
    assert.equal(view.named('send_preview')[0].args.req.to, Z_ADDR);
    assert.equal(await view.page.$eval('#to', (t) => t.value), Z_ADDR);
  });

  const late = [
    ['a send preview', async (p) => { await sendForm({ page: p }, {}); await p.click('#review'); }, 'send_preview'],
    ['a shield preview', async (p) => { await p.click('#shield-btn'); }, 'shield_preview'],
    ['an import preview', async (p) => {
      await p.click('#tab-import'); await p.fill('#wif', 'cVt4o7BGAig1UXywgGSmARhxMdzP5qvQsxKkSsc1XEkw3tDTQFpy');
      await p.click('#import-btn'); await p.waitForSelector('#isweep-btn:not([disabled])'); await p.click('#isweep-btn');
    }, 'import_sweep_preview'],
  ];
  for (const [what, ask, cmd] of late) {
    it(`drops ${what} that answers after the user moved to another tab, and cancels it`, async () => {
      let answer;
      const view = await open({ [cmd]: () => new Promise((r) => { answer = r; }) });
      await loaded(view);
      await ask(view.page);
      await until(() => answer);
      await view.page.click('#tab-history');
      assert.equal(await textOf(view.page, '#screen-title'), 'History');
      answer(preview());
      await until(() => view.named('send_cancel').length === 1);
      assert.deepEqual(view.named('send_cancel')[0].args, { id: preview().id });
      await view.page.waitForTimeout(100);
      assert.equal(await textOf(view.page, '#screen-title'), 'History');
      assert.equal(await view.page.$('#confirm-btn'), null);
      assert.equal(await view.page.$('[aria-busy=true]'), null);
    });
  }

  it('shows nothing of a late refusal for a screen the user left', async () => {
    let answer;
    const view = await open({ send_preview: () => new Promise((r) => { answer = r; }) });
    await sendForm(view, {});
    await view.page.click('#review');
    await until(() => answer);
    await view.page.click('#tab-overview');
    answer(refuse('Not enough spendable funds.'));
    await until(async () => !(await view.page.$eval('#shield-btn', (b) => b.disabled)));
    await view.page.click('#tab-send');
    assert.equal(await textOf(view.page, '#send-message'), '');
    assert.equal(await view.page.$('#error-banner'), null);
    assert.equal(view.named('send_cancel').length, 0);
  });

  it('leaves for the settings only once a preview on its way has landed and been cancelled', async () => {
    let answer;
    const view = await open({ send_preview: () => new Promise((r) => { answer = r; }) });
    await sendForm(view, {});
    await view.page.click('#review');
    await until(() => answer);
    await view.page.click('#tab-settings');
    await view.page.waitForTimeout(150);
    assert.match(view.page.url(), /wallet\.html$/);
    assert.deepEqual(await view.page.$$eval('[aria-busy=true]', (els) => els.map((el) => [el.id, !!el.querySelector('.spinner')])), [['tab-settings', true]]);
    answer(preview());
    await view.page.waitForURL('**/settings.html?from=wallet');
    assert.deepEqual(view.named('send_cancel').map((c) => c.args), [{ id: preview().id }]);
  });

  it('hides the notes row for "0", and the memo and dust rows when empty', async () => {
    const view = await open({ send_preview: preview({ notes: '0' }) });
    await toConfirm(view, {});
    const labels = await view.page.$$eval('.confirm-row', (els) => els.map((el) => el.children[0].textContent));
    assert.deepEqual(labels, ['Amount', 'Network fee', 'Total leaving wallet', 'Change back to you', 'Transparent inputs spent']);
  });

  const exits = [
    ['Cancel', (p) => p.click('#cancel-btn'), 'Send VLN'],
    ['the Overview tab', (p) => p.click('#tab-overview'), 'Overview'],
    ['the History tab', (p) => p.click('#tab-history'), 'History'],
  ];
  for (const [name, leave, title] of exits) {
    it(`cancels the preview once when leaving the confirmation by ${name}`, async () => {
      const view = await open();
      await toConfirm(view, {});
      await leave(view.page);
      await until(() => view.named('send_cancel').length === 1);
      assert.deepEqual(view.named('send_cancel')[0].args, { id: preview().id });
      assert.equal(await textOf(view.page, '#screen-title'), title);
      await view.page.click('#tab-receive');
      await view.page.waitForTimeout(50);
      assert.equal(view.named('send_cancel').length, 1);
    });
  }

  it('cancels the preview when leaving for the settings', async () => {
    const view = await open();
    await toConfirm(view, {});
    await view.page.click('#tab-settings');
    await view.page.waitForURL('**/settings.html?from=wallet');
    assert.equal(view.named('send_cancel').length, 1);
  });

  it('cancels the preview, then locks, then goes to the start page, when locking from the confirmation', async () => {
    let answer;
    const view = await open({ lock_wallet: () => new Promise((r) => { answer = r; }) });
    await toConfirm(view, {});
    await view.page.click('#lock');
    await until(() => answer);
    assert.equal(await textOf(view.page, '#lock'), 'Locking…');
    assert.equal(await view.page.$eval('#lock', (b) => b.disabled), true);
    assert.deepEqual(view.calls.filter((c) => c.cmd === 'send_cancel' || c.cmd === 'lock_wallet').map((c) => c.cmd), ['send_cancel', 'lock_wallet']);
    answer(refuse('The wallet is busy signing or saving. Try again in a moment.'));
    await view.page.waitForURL('**/index.html');
  });

  it('returns a failed send to its form with recipient and amount, and does not cancel the spent preview', async () => {
    const view = await open({ send_confirm: refuse('node RPC error -26: bad-txns') });
    await toConfirm(view, { to: T_ADDR, amount: '2.5' });
    await view.page.click('#confirm-btn');
    await until(async () => (await textOf(view.page, '#send-message')) === 'node RPC error -26: bad-txns');
    assert.deepEqual(await view.page.$$eval('#to, #amt', (els) => els.map((e) => e.value)), [T_ADDR, '2.5']);
    await view.page.click('#tab-overview');
    await view.page.waitForTimeout(50);
    assert.equal(view.named('send_cancel').length, 0);
  });
});

describe('shield', () => {
  it('confirms shielding from the overview with its own heading and lead', async () => {
    const view = await open();
    await loaded(view);
    await view.page.click('#shield-btn');
    await view.page.waitForSelector('#confirm-btn');
    assert.equal(await textOf(view.page, '#screen-title'), 'Shield funds');
    assert.equal(await view.page.getAttribute('#tab-overview', 'aria-current'), 'page');
    assert.equal(await textOf(view.page, '#confirm-heading'), 'Confirm shielding');
    assert.match(await textOf(view.page, '#confirm-lead'), /^This moves your mature mined coins and spendable transparent coins/);
    assert.equal(await textOf(view.page, '#confirm-btn'), 'Confirm and shield');
    assert.equal(await view.page.$eval('#confirm-panel', (p) => p.textContent.includes('TO YOUR ADDRESS') && p.textContent.includes('Total from inputs')), true);
    await view.page.click('#cancel-btn');
    await until(() => view.named('send_cancel').length === 1);
    assert.equal(await textOf(view.page, '#screen-title'), 'Overview');
  });

  it('shows a refused shield preview and a failed shield confirmation in the banner', async () => {
    let view = await open({ shield_preview: refuse('Nothing to shield.') });
    await loaded(view);
    await view.page.click('#shield-btn');
    await until(async () => (await textOf(view.page, '#error-banner')) === 'Nothing to shield.');
    view = await open({ send_confirm: refuse('could not get the Sapling parameters: checksum') });
    await loaded(view);
    await view.page.click('#shield-btn');
    await view.page.click('#confirm-btn');
    await until(async () => (await textOf(view.page, '#error-banner')) === 'could not get the Sapling parameters: checksum');
    assert.equal(await textOf(view.page, '#screen-title'), 'Overview');
  });
});

describe('import key', () => {
  it('blanks a key of blanks and asks for one', async () => {
    const view = await open();
    await view.page.click('#tab-import');
    assert.ok(await view.page.$('text=Paste a private key printed by vorlane-keygen.'));
    assert.deepEqual(await view.page.$eval('#wif', (w) => [w.type, w.getAttribute('autocorrect'), w.getAttribute('autocapitalize')]), ['password', 'off', 'off']);
    await view.page.fill('#wif', '   ');
    await view.page.click('#import-btn');
    assert.equal(await textOf(view.page, '#import-note'), 'Paste a private key first.');
    assert.equal(await view.page.$eval('#wif', (w) => w.value), '');
    assert.equal(view.named('import_key').length, 0);
  });

  it('imports, offers sweep and shield for that key only, and keeps the panel across screens', async () => {
    let answer;
    const view = await open({ import_key: () => new Promise((r) => { answer = r; }) });
    await view.page.click('#tab-import');
    await view.page.fill('#wif', 'cVt4o7BGAig1UXywgGSmARhxMdzP5qvQsxKkSsc1XEkw3tDTQFpy');
    await view.page.click('#import-btn');
    await until(() => answer);
    assert.equal(await textOf(view.page, '#import-btn'), 'Checking…');
    assert.equal(await view.page.$eval('#wif', (w) => w.value), '');
    assert.deepEqual(view.named('import_key')[0].args, { wif: 'cVt4o7BGAig1UXywgGSmARhxMdzP5qvQsxKkSsc1XEkw3tDTQFpy' });
    answer(IMPORTED);
    await view.page.waitForSelector('#imported-panel');
    assert.equal(await textOf(view.page, '#imported-addr'), IMPORTED);
    await view.page.click('#tab-overview');
    await view.page.click('#tab-import');
    await view.page.click('#isweep-btn');
    await view.page.waitForSelector('#confirm-btn');
    assert.deepEqual(view.named('import_sweep_preview')[0].args, { from: IMPORTED });
    assert.equal(await textOf(view.page, '#confirm-heading'), 'Confirm sweep of imported key');
    assert.equal(await textOf(view.page, '#confirm-imported'), IMPORTED);
    assert.equal(await textOf(view.page, '#confirm-btn'), 'Confirm and sweep');
    assert.equal(await view.page.getAttribute('#tab-import', 'aria-current'), 'page');
    await view.page.click('#cancel-btn');
    await view.page.click('#ishield-btn');
    await view.page.waitForSelector('#confirm-btn');
    assert.deepEqual(view.named('import_shield_preview')[0].args, { from: IMPORTED });
    assert.equal(await textOf(view.page, '#confirm-heading'), 'Confirm shielding of imported key');
    assert.equal(view.named('send_cancel').length, 1);
  });

  it('polls at once after a key import, not only on the timer', async () => {
    const view = await open({}, { clock: 'paused' });
    await until(() => view.named('wallet_overview').length === 1);
    await view.page.click('#tab-import');
    await view.page.fill('#wif', 'cVt4o7BGAig1UXywgGSmARhxMdzP5qvQsxKkSsc1XEkw3tDTQFpy');
    await view.page.click('#import-btn');
    await view.page.waitForSelector('#imported-panel');
    await until(() => view.named('wallet_overview').length === 2, 5000, 'the poll after the import');
    await view.close();
  });

  it('returns a failed import confirmation to the import screen', async () => {
    const view = await open({ send_confirm: refuse('preview is stale: preview older than 10 minutes; preview again') });
    await view.page.click('#tab-import');
    await view.page.fill('#wif', 'cVt4o7BGAig1UXywgGSmARhxMdzP5qvQsxKkSsc1XEkw3tDTQFpy');
    await view.page.click('#import-btn');
    await view.page.click('#isweep-btn');
    await view.page.click('#confirm-btn');
    await until(async () => (await textOf(view.page, '#import-note')) === 'preview is stale: preview older than 10 minutes; preview again');
    assert.equal(await textOf(view.page, '#screen-title'), 'Import key');
    assert.ok(await view.page.$('#imported-panel'));
  });
});

describe('receive', () => {
  it('fetches both addresses on the first visit only and draws their QR codes', async () => {
    const view = await open();
    await view.page.click('#tab-receive');
    await view.page.waitForSelector('#sapling-qr');
    await until(async () => (await textOf(view.page, '#recv-addr')) === T_ADDR);
    assert.equal(await textOf(view.page, '#sapling-addr'), Z_ADDR);
    const qr = qrView(T_ADDR);
    const drawn = await view.page.$eval('#qr', (svg) => ({
      label: svg.getAttribute('aria-label'), box: svg.getAttribute('viewBox'), w: svg.getAttribute('width'),
      dark: (svg.querySelector('path').getAttribute('d').match(/M/g) || []).length,
      first: svg.querySelector('path').getAttribute('d').split('z')[0],
    }));
    const firstDark = qr.qr.indexOf('1');
    assert.deepEqual(drawn, {
      label: 'QR code for your address', box: `0 0 ${qr.size} ${qr.size}`, w: '300',
      dark: [...qr.qr].filter((c) => c === '1').length,
      first: `M${firstDark % qr.size} ${Math.floor(firstDark / qr.size)}h1v1h-1`,
    });
    assert.equal(await view.page.getAttribute('#sapling-qr', 'aria-label'), 'QR code for your shielded address');
    await view.page.click('#tab-overview');
    await view.page.click('#tab-receive');
    assert.equal(view.named('receive_address').length, 1);
    assert.equal(view.named('receive_shielded_address').length, 1);
  });

  it('issues new addresses on request', async () => {
    const view = await open();
    await view.page.click('#tab-receive');
    await view.page.waitForSelector('#sapling-qr');
    await view.page.click('#new-taddr');
    await until(async () => (await textOf(view.page, '#recv-addr')) === SESSION.receive_new_address.addr);
    assert.equal(view.named('receive_shielded_address').length, 2);
    await view.page.click('#new-zaddr');
    await until(async () => (await textOf(view.page, '#sapling-addr')) === 'vregtestsapling1new');
  });

  it('shows the failures: the transparent one on the message line, the Sapling one as a note', async () => {
    const view = await open({
      receive_address: refuse('Finish checking your recovery phrase first.'),
      receive_shielded_address: refuse('Finish checking your recovery phrase first.'),
    });
    await view.page.click('#tab-receive');
    await until(async () => (await textOf(view.page, '#sapling-note')) === 'Finish checking your recovery phrase first.');
    await until(async () => (await textOf(view.page, '#recv-message')) === 'Finish checking your recovery phrase first.');
    assert.equal(await view.page.$('#sapling-qr'), null);
    assert.equal(await view.page.$eval('#copy-btn', (b) => b.disabled), true);
    assert.ok(await view.page.$('text=Orchard (unified) addresses are not supported yet.'));
  });

  it('copies the address, or says it could not', async () => {
    const view = await open();
    await view.page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: browser.origin });
    await view.page.click('#tab-receive');
    await until(async () => (await textOf(view.page, '#recv-addr')) === T_ADDR);
    await view.page.click('#copy-btn');
    await until(async () => (await textOf(view.page, '#copy-btn')) === 'Copied');
    assert.equal(await view.page.evaluate(() => navigator.clipboard.readText()), T_ADDR);
    await view.page.evaluate(() => {
      Object.defineProperty(navigator, 'clipboard', { value: { writeText: () => Promise.reject(new Error('no')) } });
      document.execCommand = () => false;
    });
    await view.page.click('#new-taddr');
    await until(async () => (await textOf(view.page, '#copy-btn')) === 'Copy address');
    await view.page.click('#copy-btn');
    await until(async () => (await textOf(view.page, '#recv-message')) === 'Could not reach the clipboard. Select the address and copy it.');
  });
});

describe('history', () => {
  it('shows the note and the rows, and reloads with each poll', async () => {
    const view = await open({ wallet_history: { rows: ROWS, note: 'Scanning block 640 of 1,204.' } }, { clock: true });
    await view.page.click('#tab-history');
    await view.page.waitForSelector('#history .tx-row');
    assert.equal(await textOf(view.page, '#history-note'), 'Scanning block 640 of 1,204.');
    assert.equal(await view.page.$$eval('#history .tx-row', (r) => r.length), ROWS.length);
    const loads = view.named('wallet_history').length;
    await view.page.clock.runFor(2000);
    await until(() => view.named('wallet_history').length === loads + 1);
    await view.close();
  });

  it('says why it is empty, and shows a failure in the banner', async () => {
    for (const [answer, text] of [[{ rows: [], note: '' }, 'No transactions yet.'], [{ rows: [], note: 'Scanning.' }, 'No transactions found yet.']]) {
      const view = await open({ wallet_history: answer });
      await view.page.click('#tab-history');
      await until(async () => (await textOf(view.page, '#history-empty')) === text);
    }
    const view = await open({ wallet_history: never() });
    await view.page.click('#tab-history');
    assert.equal(await textOf(view.page, '#history-empty'), 'Loading…');
    const failing = await open({ wallet_history: refuse('The wallet is locked. ') });
    await failing.page.click('#tab-history');
    await until(async () => (await textOf(failing.page, '#error-banner')) === 'The wallet is locked.');
  });
});

describe('rescan', () => {
  it('shows "Rescanning…", then the sentence as a notice, and polls at once', async () => {
    let answer;
    const view = await open({ wallet_rescan: () => new Promise((r) => { answer = r; }) });
    await loaded(view);
    await view.page.click('#rescan');
    await until(() => answer);
    assert.equal(await textOf(view.page, '#rescan'), 'Rescanning…');
    assert.equal(await view.page.$eval('#rescan', (b) => b.disabled), true);
    const polls = view.named('wallet_overview').length;
    answer('Rescanning from block 1,100.');
    await until(async () => (await textOf(view.page, '#notice')) === 'Rescanning from block 1,100.');
    await until(() => view.named('wallet_overview').length > polls);
    assert.equal(await textOf(view.page, '#rescan'), 'Rescan');
  });

  it('clears the notice and shows a refusal in the banner', async () => {
    let refusal = null;
    const view = await open({ wallet_rescan: () => refusal || 'Rescanning from block 1.' });
    await view.page.click('#rescan');
    await until(async () => (await textOf(view.page, '#notice')) === 'Rescanning from block 1.');
    refusal = refuse('The wallet is busy signing or saving. Try again in a moment.');
    await view.page.click('#rescan');
    await until(async () => (await textOf(view.page, '#error-banner')) === 'The wallet is busy signing or saving. Try again in a moment.');
    assert.equal(await view.page.$('#notice'), null);
  });
});

describe('tabs', () => {
  it('name their screens and mark the current one', async () => {
    const view = await open();
    assert.deepEqual(await view.page.$$eval('nav button', (bs) => bs.map((b) => b.textContent)), ['Overview', 'Send', 'Receive', 'History', 'Import key', 'Settings']);
    for (const [tab, title] of [['#tab-receive', 'Receive VLN'], ['#tab-history', 'History'], ['#tab-import', 'Import key'], ['#tab-overview', 'Overview']]) {
      await view.page.click(tab);
      assert.equal(await textOf(view.page, '#screen-title'), title);
      assert.deepEqual(await view.page.$$eval('nav button[aria-current=page]', (bs) => bs.map((b) => '#' + b.id)), [tab]);
    }
  });
});
