// The pages from the first start to an open wallet: welcome, create, the
// recovery phrase, the three-word check, restore and unlock.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { Browser, never, refuse, textOf, until } from './harness.mjs';
import { CHALLENGE, PHRASE } from './fixtures.mjs';

const browser = new Browser();
before(() => browser.start());
after(() => browser.stop());

const BADGE = 'Testnet beta · Sapling, no Orchard yet';
const ANYWHERE = { onboard_reveal: never(), onboard_challenge: never(), app_state: never(), wallet_overview: never(), settings_get: never() };

async function expectPage(view, page) {
  await view.page.waitForURL('**/' + page);
}

// Replaces navigation by a record of where the page went and what its secret
// fields held at that moment.
async function holdNavigation(page) {
  await page.evaluate(() => {
    window.go = (target) => {
      window.went = { target, secrets: [...document.querySelectorAll('input[type=password], textarea')].map((e) => e.value) };
    };
  });
}

async function fieldFacts(page, id) {
  return page.$eval('#' + id, (el) => ({
    type: el.type, spellcheck: el.getAttribute('spellcheck'), autocomplete: el.getAttribute('autocomplete'),
    label: document.querySelector(`label[for="${el.id}"]`).textContent.trim(), value: el.value,
  }));
}

describe('welcome', () => {
  it('shows the badge, the logo, the word mark and the promise', async () => {
    const view = await browser.open('welcome.html');
    assert.equal(await view.page.title(), 'Welcome — Vorlane Wallet');
    assert.equal(await textOf(view.page, 'x-dc span'), BADGE);
    assert.equal(await view.page.$eval('img[alt="Vorlane"]', (img) => img.naturalWidth > 0 && img.getAttribute('src')), 'assets/vorlane-wordmark.svg');
    assert.ok(await view.page.$('text=Money that only you control. Setup takes about two minutes.'));
    assert.equal(await textOf(view.page, '#create'), 'CREATE A NEW WALLET');
    assert.equal(await textOf(view.page, '#restore'), 'RESTORE FROM SEED');
    assert.deepEqual(view.calls, []);
  });

  for (const [button, target] of [['#node-settings', 'settings.html?from=welcome'], ['#create', 'create.html'], ['#restore', 'restore.html']]) {
    it(`${button} goes to ${target}`, async () => {
      const view = await browser.open('welcome.html', ANYWHERE);
      await view.page.click(button);
      await expectPage(view, target);
    });
  }
});

describe('create', () => {
  it('has the heading, the lead and two password fields without spell checking', async () => {
    const view = await browser.open('create.html');
    assert.equal(await view.page.title(), 'New wallet — Vorlane Wallet');
    assert.equal(await textOf(view.page, 'h1'), 'Choose a passphrase.');
    assert.equal(await textOf(view.page, 'p'), 'It encrypts the wallet file on this PC and is asked for each time you open the wallet. It is not your recovery phrase: that comes next. At least 10 characters.');
    assert.deepEqual(await fieldFacts(view.page, 'pass'), { type: 'password', spellcheck: 'false', autocomplete: 'off', label: 'Passphrase', value: '' });
    assert.deepEqual(await fieldFacts(view.page, 'pass2'), { type: 'password', spellcheck: 'false', autocomplete: 'off', label: 'Same passphrase again', value: '' });
    assert.equal(await textOf(view.page, '#continue'), 'CONTINUE');
    assert.equal(await view.page.$eval('button[aria-label=Back]', (b) => !!b.querySelector('svg')), true);
  });

  it('sends both passphrases unchanged and shows the refusal with both fields empty', async () => {
    let answer;
    const view = await browser.open('create.html', { onboard_new: () => new Promise((r) => { answer = r; }) });
    await view.page.fill('#pass', ' short ');
    await view.page.fill('#pass2', 'different one');
    await view.page.press('#pass2', 'Enter');
    await until(() => view.named('onboard_new').length === 1);
    assert.deepEqual(view.named('onboard_new')[0].args, { passphrase: ' short ', confirm: 'different one' });
    assert.equal(await view.page.$eval('#continue', (b) => b.disabled), true);
    assert.deepEqual(await view.page.$$eval('input', (els) => els.map((e) => e.value)), ['', '']);
    answer(refuse('The passphrases do not match.'));
    await until(async () => (await textOf(view.page, '#message')) === 'The passphrases do not match.');
    assert.equal(await view.page.$eval('#continue', (b) => b.disabled), false);
    assert.deepEqual(await view.page.$$eval('input', (els) => els.map((e) => e.value)), ['', '']);
  });

  it('goes on to the phrase after onboard_new, and Back goes to welcome with the fields blanked', async () => {
    let view = await browser.open('create.html', Object.assign({ onboard_new: null }, ANYWHERE));
    await view.page.fill('#pass', 'a good long passphrase');
    await view.page.fill('#pass2', 'a good long passphrase');
    await view.page.click('#continue');
    await expectPage(view, 'seed.html');
    view = await browser.open('create.html', ANYWHERE);
    await view.page.fill('#pass', 'typed');
    await view.page.fill('#pass2', 'typed');
    await holdNavigation(view.page);
    await view.page.click('#back');
    assert.deepEqual(await view.page.evaluate(() => window.went), { target: 'welcome.html', secrets: ['', ''] });
  });
});

describe('the recovery phrase', () => {
  it('shows the 24 words once, in order, numbered, and hides and shows them without asking again', async () => {
    const view = await browser.open('seed.html', { onboard_reveal: PHRASE });
    await view.page.waitForSelector('#words li');
    assert.equal(await view.page.title(), 'Recovery phrase — Vorlane Wallet');
    assert.equal(await textOf(view.page, 'h1'), 'Write these 24 words down.');
    assert.equal(await view.page.getAttribute('[aria-label="Step 1 of 2"]', 'role'), 'img');
    const cells = await view.page.$$eval('#words li', (lis) => lis.map((li) => [...li.children].map((c) => c.textContent).join(' ')));
    assert.deepEqual(cells, PHRASE.map((w, i) => `${i + 1} ${w}`));
    assert.equal(await view.page.$eval('.card', (c) => c.classList.contains('noselect') && getComputedStyle(c).userSelect), 'none');
    assert.equal(await textOf(view.page, '#toggle'), 'Hide words');
    await view.page.click('#toggle');
    assert.equal(await view.page.$('#words'), null);
    assert.equal(await textOf(view.page, '#words-box'), 'Words hidden. Make sure nobody can see your screen, then show them again.');
    assert.equal(await textOf(view.page, '#toggle'), 'Show words');
    await view.page.click('#toggle');
    await view.page.waitForSelector('#words li');
    assert.equal(view.named('onboard_reveal').length, 1);
    assert.ok(await view.page.$('text=No screenshots. Anyone who asks for these words, including someone claiming to be Vorlane support, is a scammer.'));
    assert.equal(await view.page.$eval('#wrote', (b) => b.disabled), false);
  });

  it('counts the words it was given, and says "Loading…" until they come', async () => {
    let answer;
    const view = await browser.open('seed.html', { onboard_reveal: () => new Promise((r) => { answer = r; }) });
    assert.equal(await textOf(view.page, 'h1'), 'Write these 24 words down.');
    assert.equal(await textOf(view.page, '#words-box'), 'Loading…');
    assert.equal(await view.page.$eval('#wrote', (b) => b.disabled), true);
    answer(PHRASE.slice(0, 12));
    await view.page.waitForSelector('#words li');
    assert.equal(await textOf(view.page, 'h1'), 'Write these 12 words down.');
  });

  it('shows the refusal of a second reveal, offers Start over and keeps the button disabled', async () => {
    const again = 'This recovery phrase was already shown once. Start over to create a new wallet.';
    let discard = refuse('The wallet is busy signing or saving. Try again in a moment.');
    const view = await browser.open('seed.html', Object.assign({}, ANYWHERE, { onboard_reveal: refuse(again), onboard_discard: () => discard }));
    await view.page.waitForSelector('#start-over');
    assert.equal(await textOf(view.page, '#words-box'), again);
    assert.equal(await view.page.$('#toggle'), null);
    assert.equal(await view.page.$eval('#wrote', (b) => b.disabled), true);
    await view.page.click('#start-over');
    await until(async () => (await textOf(view.page, '#words-box')) === 'The wallet is busy signing or saving. Try again in a moment.');
    discard = null;
    await view.page.click('#start-over');
    await expectPage(view, 'index.html');
    assert.equal(view.named('onboard_discard').length, 2);
  });

  it('I WROTE THEM DOWN goes to the check; Back discards the setup and goes to the start whatever the answer', async () => {
    let view = await browser.open('seed.html', Object.assign({}, ANYWHERE, { onboard_reveal: PHRASE }));
    await view.page.click('#wrote');
    await expectPage(view, 'verify.html');
    for (const discard of [null, refuse('There is no wallet setup in progress.')]) {
      view = await browser.open('seed.html', Object.assign({}, ANYWHERE, { onboard_reveal: PHRASE, onboard_discard: discard }));
      await view.page.waitForSelector('#words li');
      await view.page.click('#back');
      await expectPage(view, 'index.html');
      assert.equal(view.named('onboard_discard').length, 1);
    }
  });

  it('blanks the words it holds when the page is hidden', async () => {
    const view = await browser.open('seed.html', { onboard_reveal: PHRASE });
    await view.page.waitForSelector('#words li');
    const words = await view.page.evaluate(() => {
      window.dispatchEvent(new PageTransitionEvent('pagehide'));
      document.getElementById('toggle').click();
      document.getElementById('toggle') && document.getElementById('toggle').click();
      return document.querySelectorAll('#words li').length;
    });
    assert.equal(words, 0);
  });
});

describe('the three-word check', () => {
  const picksAll = async (page, index) => {
    for (let i = 1; i <= 3; i++) await page.click(`#questions .question:nth-of-type(${i}) button >> nth=${index}`);
  };

  it('asks for each word by its position and enables the button once every word is picked', async () => {
    const view = await browser.open('verify.html', { onboard_challenge: CHALLENGE });
    await view.page.waitForSelector('#questions .question');
    assert.equal(await view.page.title(), 'Check your phrase — Vorlane Wallet');
    assert.equal(await textOf(view.page, 'h1'), 'Quick check.');
    assert.equal(await textOf(view.page, 'h1 + p'), 'Pick the right word for each spot, straight off your paper. Going back abandons this new wallet.');
    assert.deepEqual(await view.page.$$eval('.question-label', (ls) => ls.map((l) => l.textContent.trim())), ['WORD #3', 'WORD #11', 'WORD #20']);
    assert.deepEqual(await view.page.$$eval('.question:nth-of-type(1) button', (bs) => bs.map((b) => b.textContent)), ['wasp', 'orbit', 'canal']);
    assert.equal(await view.page.$eval('#open', (b) => b.disabled), true);
    await view.page.click('.question:nth-of-type(1) button >> nth=1');
    await view.page.click('.question:nth-of-type(1) button >> nth=0');
    assert.deepEqual(await view.page.$$eval('.question:nth-of-type(1) button', (bs) => bs.map((b) => b.getAttribute('aria-pressed'))), ['true', 'false', 'false']);
    assert.equal(await view.page.$eval('#open', (b) => b.disabled), true);
    await picksAll(view.page, 0);
    assert.equal(await view.page.$eval('#open', (b) => b.disabled), false);
  });

  it('sends the picks in question order and goes to the wallet when they match', async () => {
    const view = await browser.open('verify.html', Object.assign({}, ANYWHERE, { onboard_challenge: CHALLENGE, onboard_verify: true }));
    await view.page.waitForSelector('#questions .question');
    await picksAll(view.page, 0);
    await view.page.click('#open');
    await expectPage(view, 'wallet.html');
    assert.deepEqual(view.named('onboard_verify')[0].args, { answers: [{ n: 3, w: 'wasp' }, { n: 11, w: 'glow' }, { n: 20, w: 'scout' }] });
  });

  it('says so when they match before leaving', async () => {
    let answer;
    const view = await browser.open('verify.html', Object.assign({}, ANYWHERE, {
      onboard_challenge: CHALLENGE, onboard_verify: () => new Promise((r) => { answer = r; }),
    }));
    await view.page.waitForSelector('#questions .question');
    await picksAll(view.page, 0);
    await view.page.click('#open');
    await until(() => answer);
    await view.page.evaluate(() => { window.go = () => {}; });
    answer(true);
    await until(async () => (await textOf(view.page, '#message')) === 'All three match. Your backup works.');
    assert.equal(await view.page.$eval('#message', (m) => m.style.color), 'rgb(242, 104, 34)');
  });

  it('asks a fresh challenge after a mismatch, with the picks cleared and the button disabled', async () => {
    const second = [{ n: 1, opts: ['ribbon', 'vivid', 'orbit'] }, { n: 2, opts: ['seminar', 'cabin', 'zebra'] }, { n: 24, opts: ['vivid', 'glow', 'wasp'] }];
    const view = await browser.open('verify.html', { onboard_challenge: (_, calls) => (calls.filter((c) => c.cmd === 'onboard_challenge').length === 1 ? CHALLENGE : second), onboard_verify: false });
    await view.page.waitForSelector('#questions .question');
    await picksAll(view.page, 1);
    await view.page.click('#open');
    await until(async () => (await textOf(view.page, '#message')) === 'That doesn’t match your phrase. Check the paper and try these.');
    assert.deepEqual(await view.page.$$eval('.question-label', (ls) => ls.map((l) => l.textContent.trim())), ['WORD #1', 'WORD #2', 'WORD #24']);
    assert.deepEqual(await view.page.$$eval('button[aria-pressed=true]', (bs) => bs.length), 0);
    assert.equal(await view.page.$eval('#open', (b) => b.disabled), true);
    assert.equal(await view.page.$eval('#message', (m) => m.style.color), 'rgb(232, 160, 144)');
    await view.page.click('.question:nth-of-type(1) button >> nth=0');
    assert.equal(await textOf(view.page, '#message'), '');
  });

  it('keeps the picks after a failed call and shows its sentence; a failed challenge shows no questions', async () => {
    let view = await browser.open('verify.html', { onboard_challenge: CHALLENGE, onboard_verify: refuse('There is no wallet setup in progress.') });
    await view.page.waitForSelector('#questions .question');
    await picksAll(view.page, 2);
    await view.page.click('#open');
    await until(async () => (await textOf(view.page, '#message')) === 'There is no wallet setup in progress.');
    assert.equal(await view.page.$$eval('button[aria-pressed=true]', (bs) => bs.length), 3);
    assert.equal(await view.page.$eval('#open', (b) => b.disabled), false);
    view = await browser.open('verify.html', { onboard_challenge: refuse('The recovery phrase has not been shown yet.') });
    await until(async () => (await textOf(view.page, '#message')) === 'The recovery phrase has not been shown yet.');
    assert.equal(await view.page.$('#questions .question'), null);
    assert.equal(await view.page.$eval('#open', (b) => b.disabled), true);
  });

  it('Back discards the setup and goes to the start whatever the answer', async () => {
    const view = await browser.open('verify.html', Object.assign({}, ANYWHERE, { onboard_challenge: CHALLENGE, onboard_discard: refuse('x') }));
    await view.page.click('#back');
    await expectPage(view, 'index.html');
    assert.equal(view.named('onboard_discard').length, 1);
  });
});

describe('restore', () => {
  async function fill(page, { phrase = PHRASE.join(' '), birthday = '', pass = 'a good long passphrase', pass2 = pass } = {}) {
    await page.fill('#phrase', phrase);
    await page.fill('#birthday', birthday);
    await page.fill('#pass', pass);
    await page.fill('#pass2', pass2);
  }

  it('has its fields, hints and labels', async () => {
    const view = await browser.open('restore.html');
    assert.equal(await view.page.title(), 'Restore — Vorlane Wallet');
    assert.equal(await textOf(view.page, 'h1'), 'Restore from seed.');
    assert.equal(await textOf(view.page, 'h1 + p'), 'Type your recovery phrase, words separated by spaces, then choose a passphrase for the wallet file on this PC.');
    const phrase = await view.page.$eval('#phrase', (t) => [t.rows, getComputedStyle(t).resize, ...['spellcheck', 'autocomplete', 'autocorrect', 'autocapitalize'].map((a) => t.getAttribute(a))]);
    assert.deepEqual(phrase, [4, 'none', 'false', 'off', 'off', 'off']);
    assert.deepEqual(await view.page.$eval('#birthday', (b) => [b.inputMode, b.placeholder, b.offsetHeight]), ['numeric', 'Block height when the wallet was created', 44]);
    assert.equal(await textOf(view.page, 'label[for=birthday]'), 'Birthday height (optional)');
    assert.equal((await fieldFacts(view.page, 'pass')).type, 'password');
    assert.equal((await fieldFacts(view.page, 'pass2')).label, 'Same passphrase again');
    assert.equal(await textOf(view.page, '#restore'), 'RESTORE WALLET');
  });

  it('checks the birthday first, sends null for an empty one and goes to the wallet', async () => {
    const view = await browser.open('restore.html', Object.assign({}, ANYWHERE, { restore_check_birthday: null, restore_wallet: null }));
    await fill(view.page);
    await view.page.click('#restore');
    await expectPage(view, 'wallet.html');
    assert.deepEqual(view.calls.filter((c) => c.cmd.startsWith('restore')), [
      { cmd: 'restore_check_birthday', args: { birthday: null } },
      { cmd: 'restore_wallet', args: { phrase: PHRASE.join(' '), passphrase: 'a good long passphrase', confirm: 'a good long passphrase', birthday: null } },
    ]);
  });

  it('sends a birthday without the blanks around it, and one check for two quick clicks', async () => {
    let answer;
    const view = await browser.open('restore.html', { restore_check_birthday: () => new Promise((r) => { answer = r; }), restore_wallet: never() });
    await fill(view.page, { birthday: '  1200 ' });
    await view.page.click('#restore');
    await view.page.click('#restore');
    await until(() => answer);
    assert.equal(view.named('restore_check_birthday').length, 1);
    assert.deepEqual(view.named('restore_check_birthday')[0].args, { birthday: '1200' });
    answer(null);
    await until(() => view.named('restore_wallet').length === 1);
    assert.equal(view.named('restore_wallet')[0].args.birthday, '1200');
    assert.equal(await textOf(view.page, '#restore'), 'RESTORING…');
    assert.equal(await view.page.$eval('#restore', (b) => b.disabled), true);
  });

  it('keeps everything typed when the birthday is refused', async () => {
    const view = await browser.open('restore.html', { restore_check_birthday: refuse('The birthday height must be a block number.') });
    await fill(view.page, { birthday: 'last week' });
    await view.page.click('#restore');
    await until(async () => (await textOf(view.page, '#message')) === 'The birthday height must be a block number.');
    assert.deepEqual(await view.page.$$eval('input, textarea', (els) => els.map((e) => e.value)),
      [PHRASE.join(' '), 'last week', 'a good long passphrase', 'a good long passphrase']);
    assert.equal(view.named('restore_wallet').length, 0);
    await view.page.fill('#birthday', '');
    await view.page.click('#restore');
    await until(() => view.named('restore_check_birthday').length === 2);
  });

  it('blanks the secrets but keeps the birthday when the restore is refused', async () => {
    const view = await browser.open('restore.html', { restore_check_birthday: null, restore_wallet: refuse('That recovery phrase is not valid: the checksum does not match.') });
    await fill(view.page, { birthday: '900' });
    await view.page.click('#restore');
    await until(async () => (await textOf(view.page, '#message')) === 'That recovery phrase is not valid: the checksum does not match.');
    assert.deepEqual(await view.page.$$eval('input, textarea', (els) => els.map((e) => e.value)), ['', '900', '', '']);
    assert.equal(await textOf(view.page, '#restore'), 'RESTORE WALLET');
    await fill(view.page, { birthday: '900' });
    await view.page.click('#restore');
    await until(() => view.named('restore_wallet').length === 2);
  });

  it('Back blanks the secret fields and goes to welcome', async () => {
    const view = await browser.open('restore.html', ANYWHERE);
    await fill(view.page);
    await holdNavigation(view.page);
    await view.page.click('#back');
    assert.deepEqual(await view.page.evaluate(() => window.went), { target: 'welcome.html', secrets: ['', '', ''] });
  });
});

describe('secret fields', () => {
  it('are blanked when the page is hidden', async () => {
    const view = await browser.open('restore.html');
    await view.page.fill('#phrase', PHRASE.join(' '));
    await view.page.fill('#birthday', '5');
    await view.page.fill('#pass', 'secret');
    await view.page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide')));
    assert.deepEqual(await view.page.$$eval('input, textarea', (els) => els.map((e) => e.value)), ['', '5', '', '']);
  });
});

describe('unlock', () => {
  it('has its heading, lead and field', async () => {
    const view = await browser.open('unlock.html');
    assert.equal(await view.page.title(), 'Unlock — Vorlane Wallet');
    assert.equal(await textOf(view.page, 'h1'), 'Unlock your wallet.');
    assert.equal(await textOf(view.page, 'h1 + p'), 'Enter the passphrase for the wallet file on this PC.');
    assert.deepEqual(await fieldFacts(view.page, 'pass'), { type: 'password', spellcheck: 'false', autocomplete: 'off', label: 'Passphrase', value: '' });
    assert.equal(await view.page.evaluate(() => document.activeElement.id), 'pass');
  });

  for (const [pending, target] of [[true, 'seed.html'], [false, 'wallet.html']]) {
    it(`goes to ${target} when a backup check is ${pending ? '' : 'not '}pending`, async () => {
      const view = await browser.open('unlock.html', Object.assign({}, ANYWHERE, { unlock: pending }));
      await view.page.fill('#pass', 'my passphrase');
      await view.page.press('#pass', 'Enter');
      await expectPage(view, target);
      assert.deepEqual(view.named('unlock')[0].args, { passphrase: 'my passphrase' });
    });
  }

  it('shows a refusal with the field empty and ready again', async () => {
    const view = await browser.open('unlock.html', { unlock: refuse('Wrong passphrase.') });
    await view.page.fill('#pass', 'not it');
    await view.page.click('#unlock');
    await until(async () => (await textOf(view.page, '#message')) === 'Wrong passphrase.');
    assert.equal(await view.page.$eval('#pass', (p) => p.value), '');
    assert.equal(await view.page.$eval('#unlock', (b) => b.disabled), false);
    assert.equal(await view.page.evaluate(() => document.activeElement.id), 'pass');
  });

  it('Node settings and Back blank the field and leave', async () => {
    for (const [button, target] of [['#node-settings', 'settings.html?from=unlock'], ['#back', 'index.html']]) {
      const view = await browser.open('unlock.html', ANYWHERE);
      await view.page.fill('#pass', 'typed');
      await holdNavigation(view.page);
      await view.page.click(button);
      assert.deepEqual(await view.page.evaluate(() => window.went), { target, secrets: [''] });
    }
  });
});
