// The node settings page: loading, the network and node choices, the checks
// made before saving, and save-and-test.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { Browser, never, refuse, textOf, until } from './harness.mjs';
import { SESSION, settingsView } from './fixtures.mjs';

const browser = new Browser();
before(() => browser.start());
after(() => browser.stop());

const ACCENT = 'rgb(242, 104, 34)';
const ERROR = 'rgb(232, 160, 144)';
const ELSEWHERE = { app_state: never(), wallet_overview: never(), onboard_reveal: never() };

async function open(view = settingsView(), over = {}, query = '?from=welcome') {
  const page = await browser.open('settings.html' + query, Object.assign({
    settings_get: view, settings_set: null, node_test: 'Connected: Testnet node at block 1,204, 8 peers.',
  }, ELSEWHERE, over));
  await until(async () => !(await page.page.$eval('#save', (b) => b.disabled)) || page.named('settings_get').length === 1);
  return page;
}

async function message(view) {
  return view.page.$eval('#message', (m) => [m.textContent.trim(), m.style.color]);
}

async function saved(view, count = 1) {
  await until(() => view.named('settings_set').length === count, 5000, 'settings_set');
  return view.named('settings_set')[count - 1].args.settings;
}

describe('loading', () => {
  it('shows the saved settings and the public node, and only then enables saving', async () => {
    let answer;
    const view = await browser.open('settings.html', { settings_get: () => new Promise((r) => { answer = r; }) });
    assert.equal(await view.page.title(), 'Node settings — Vorlane Wallet');
    assert.equal(await view.page.$eval('#save', (b) => b.disabled), true);
    answer(settingsView());
    await until(async () => !(await view.page.$eval('#save', (b) => b.disabled)));
    assert.equal(await textOf(view.page, 'h1'), 'Node connection');
    assert.equal(await textOf(view.page, 'h1 + p'), 'Choose how the wallet reaches the Vorlane network. In every case your keys, the scan for your coins and signing stay on this computer.');
    assert.deepEqual(await view.page.$$eval('[aria-labelledby=network-label] button', (bs) => bs.map((b) => [b.textContent, b.getAttribute('aria-pressed')])),
      [['Testnet', 'true'], ['Regtest', 'false']]);
    assert.equal(await textOf(view.page, '#network-note'), 'The public Vorlane test network. Test coins have no value.');
    assert.equal(await view.page.getAttribute('[role=radiogroup]', 'aria-label'), 'Node');
    assert.equal(await view.page.getAttribute('#mode-public', 'aria-checked'), 'true');
    assert.deepEqual(await view.page.$$eval('[role=radio]', (bs) => bs.map((b) => [b.id, ...[...b.querySelectorAll('span span')].map((s) => s.textContent)])), [
      ['mode-public', 'Public node (easiest)', 'Nothing to install. The wallet talks to testnet-node.vorlane.org over an encrypted connection.'],
      ['mode-ownnode', 'My own node', 'vorlaned on this computer (127.0.0.1), with its cookie file. The most private.'],
      ['mode-custom', 'Custom node URL', 'A node you trust elsewhere: https:// only (http:// only for 127.0.0.1).'],
    ]);
    assert.match(await textOf(view.page, '#privacy'), /^What the public node \(or any node you do not run\) can see: your IP address;/);
    assert.equal(await view.page.$('#port'), null);
    assert.equal(await view.page.$eval('#cbspend', (c) => c.checked), false);
    assert.equal(await textOf(view.page, 'label[for=cbspend]'), 'Debug, Testnet and Regtest only. Spend mined coins without shielding them first. Only Vorlane Testnet, or a Regtest node with should_allow_unshielded_coinbase_spends, accepts this; Mainnet never will. Leave it off unless you know you need it.');
  });

  it('shows a failure to load and never enables saving', async () => {
    const view = await browser.open('settings.html', { settings_get: refuse('Internal error.') });
    await until(async () => (await message(view))[0] === 'Internal error.');
    assert.deepEqual(await message(view), ['Internal error.', ERROR]);
    assert.equal(await view.page.$eval('#save', (b) => b.disabled), true);
  });

  it('names the public host without its scheme, and says nothing of encryption over http', async () => {
    for (const [publicUrl, note] of [
      ['http://127.0.0.1:9000', 'Nothing to install. The wallet talks to 127.0.0.1:9000.'],
      ['https://node.example.net', 'Nothing to install. The wallet talks to node.example.net over an encrypted connection.'],
      ['', 'Nothing to install. The wallet talks to testnet-node.vorlane.org over an encrypted connection.'],
    ]) {
      const view = await open(settingsView({ publicUrl }));
      assert.equal(await view.page.$eval('#mode-public span span:last-child', (s) => s.textContent), note);
    }
  });
});

describe('choices', () => {
  it('shows and saves the own node for Regtest when Public was chosen, with Public disabled', async () => {
    const view = await open();
    await view.page.click('#net-regtest');
    assert.equal(await textOf(view.page, '#network-note'), 'Regtest is for local testing against your own node only.');
    assert.equal(await view.page.$eval('#mode-public', (b) => b.disabled), true);
    assert.equal(await view.page.$eval('#mode-public span span:last-child', (s) => s.textContent), 'There is no public node for Regtest.');
    assert.equal(await view.page.getAttribute('#mode-ownnode', 'aria-checked'), 'true');
    assert.equal(await textOf(view.page, '#privacy'), 'With your own node nothing leaves this computer except what your node shares with the network: the transactions you send. Your keys, the scan for your coins and signing stay here.');
    assert.equal(await textOf(view.page, '#cookie-hint'), 'With vorlaned running on this computer, its cookie file is usually ~/.cache/zebra/.cookie (in $XDG_CACHE_HOME/zebra when that is set).');
    await view.page.click('#save');
    assert.deepEqual(await saved(view), {
      network: 'Regtest', nodeMode: 'OwnNode', rpcPort: 18732, cookiePath: '/home/you/.cache/zebra/.cookie',
      customUrl: '', allowUnshieldedCoinbase: false, publicUrl: '',
    });
  });

  it('keeps typed values for fields that a choice hides, and clears the message on a mode choice', async () => {
    const view = await open(settingsView({ nodeMode: 'OwnNode' }));
    await view.page.fill('#port', '18999');
    await view.page.fill('#cookie', '/tmp/cookie');
    await view.page.click('#cbspend');
    await view.page.fill('#port', 'x');
    await view.page.click('#save');
    assert.deepEqual(await message(view), ['Port must be a number from 1 to 65535.', ERROR]);
    await view.page.fill('#port', '18999');
    await view.page.click('#mode-custom');
    assert.equal(await textOf(view.page, '#message'), '');
    assert.equal(await view.page.$('#port'), null);
    assert.equal(await view.page.getAttribute('#nodeurl', 'placeholder'), 'https://node.example.org');
    await view.page.fill('#nodeurl', 'https://mine.example.org');
    await view.page.click('#net-regtest');
    await view.page.click('#mode-ownnode');
    assert.deepEqual(await view.page.$$eval('#port, #cookie', (els) => els.map((e) => e.value)), ['18999', '/tmp/cookie']);
    assert.equal(await view.page.$eval('#cbspend', (c) => c.checked), true);
    await view.page.click('#mode-custom');
    assert.equal(await view.page.$eval('#nodeurl', (e) => e.value), 'https://mine.example.org');
  });
});

describe('save and test', () => {
  const ports = [[' 18233 ', 18233], ['1', 1], ['65535', 65535]];
  for (const [typed, sent] of ports) {
    it(`accepts the port "${typed}" and sends ${sent}`, async () => {
      const view = await open(settingsView({ nodeMode: 'OwnNode' }));
      await view.page.fill('#port', typed);
      await view.page.fill('#cookie', '  /home/me/.cache/zebra/.cookie ');
      await view.page.click('#save');
      const settings = await saved(view);
      assert.equal(settings.rpcPort, sent);
      assert.equal(settings.cookiePath, '/home/me/.cache/zebra/.cookie');
    });
  }

  for (const port of ['0', '65536', '123456', '18a32', '', '-1']) {
    it(`refuses the port "${port}" without calling anything, keeping what was typed`, async () => {
      const view = await open(settingsView({ nodeMode: 'OwnNode' }));
      await view.page.fill('#port', port);
      await view.page.fill('#cookie', '/typed/cookie');
      await view.page.click('#save');
      assert.deepEqual(await message(view), ['Port must be a number from 1 to 65535.', ERROR]);
      assert.deepEqual(await view.page.$$eval('#port, #cookie', (els) => els.map((e) => e.value)), [port, '/typed/cookie']);
      assert.equal(view.named('settings_set').length, 0);
    });
  }

  it('does not test the hidden port of a custom node, and sends the port last held', async () => {
    for (const [held, sent] of [[18232, 18232], [0, 0]]) {
      const view = await open(settingsView({ nodeMode: 'Custom', rpcPort: held, customUrl: '' }));
      await view.page.click('#save');
      assert.deepEqual(await message(view), ['Enter the node’s address, starting with https://.', ERROR]);
      await view.page.fill('#nodeurl', '  https://node.example.org/  ');
      await view.page.click('#save');
      const settings = await saved(view);
      assert.equal(settings.rpcPort, sent);
      assert.equal(settings.customUrl, 'https://node.example.org/');
      assert.equal(settings.nodeMode, 'Custom');
    }
  });

  it('saves, then tests the node, and shows its sentence in the accent', async () => {
    let answer;
    const view = await open(settingsView({ publicUrl: 'https://testnet-node.vorlane.org', allowUnshieldedCoinbase: true }), {
      node_test: () => new Promise((r) => { answer = r; }),
    });
    await view.page.click('#save');
    await until(() => answer);
    assert.deepEqual(await message(view), ['Connecting…', ACCENT]);
    assert.equal(await view.page.$eval('#save', (b) => b.disabled), true);
    assert.deepEqual(view.calls.map((c) => c.cmd), ['settings_get', 'settings_set', 'node_test']);
    assert.equal((await saved(view)).publicUrl, '');
    assert.equal((await saved(view)).allowUnshieldedCoinbase, true);
    answer('Connected: Testnet node at block 1,204, 8 peers.');
    await until(async () => (await message(view))[0] === 'Connected: Testnet node at block 1,204, 8 peers.');
    assert.deepEqual(await message(view), ['Connected: Testnet node at block 1,204, 8 peers.', ACCENT]);
    assert.equal(await view.page.$eval('#save', (b) => b.disabled), false);
    assert.match(view.page.url(), /settings\.html/);
  });

  it('shows a refused save without testing, and a failed test as an error', async () => {
    let view = await open(settingsView(), { settings_set: refuse('There is no public node for Regtest. Choose your own node.') });
    await view.page.click('#save');
    await until(async () => (await message(view))[0] === 'There is no public node for Regtest. Choose your own node.');
    assert.deepEqual(await message(view), ['There is no public node for Regtest. Choose your own node.', ERROR]);
    assert.equal(view.named('node_test').length, 0);
    view = await open(settingsView(), { node_test: refuse('node unreachable: connection refused') });
    await view.page.click('#save');
    await until(async () => (await message(view))[0] === 'node unreachable: connection refused');
    assert.equal((await message(view))[1], ERROR);
  });
});

describe('after saving', () => {
  // The settings as the program keeps them: a change of network stores the
  // unshielded-coinbase option off, whatever the page sent.
  function storedSettings(first) {
    let stored = Object.assign({}, first);
    return {
      settings_get: () => stored,
      settings_set: ({ settings }) => {
        const moved = settings.network !== stored.network;
        stored = Object.assign({}, settings, {
          allowUnshieldedCoinbase: moved ? false : settings.allowUnshieldedCoinbase,
          publicUrl: settings.network === 'Testnet' ? 'https://testnet-node.vorlane.org' : '',
        });
        return null;
      },
    };
  }

  const cases = [
    ['another network', '#net-testnet', false, 'index.html', ['settings_get', 'settings_set', 'settings_get', 'node_test']],
    ['the same network', '#net-regtest', true, 'welcome.html', ['settings_get', 'settings_set', 'node_test']],
  ];
  for (const [what, network, ticked, back, commands] of cases) {
    it(`on ${what}, shows the stored unshielded-coinbase option and goes back to ${back}`, async () => {
      const view = await open(SESSION.settings_get, storedSettings(SESSION.settings_get));
      await view.page.click(network);
      await view.page.check('#cbspend');
      await view.page.click('#save');
      await until(async () => (await message(view))[0].startsWith('Connected'), 5000, 'the node test');
      assert.equal((await saved(view)).allowUnshieldedCoinbase, true);
      assert.deepEqual(view.calls.map((c) => c.cmd), commands);
      assert.equal(await view.page.$eval('#cbspend', (c) => c.checked), ticked);
      await view.page.click('#back');
      await view.page.waitForURL((url) => url.pathname === '/' + back);
    });
  }
});

describe('back', () => {
  const targets = [['?from=wallet', 'wallet.html'], ['?from=unlock', 'unlock.html'], ['?from=welcome', 'welcome.html'],
    ['', 'index.html'], ['?from=settings', 'index.html'], ['?from=constructor', 'index.html'], ['?from=WALLET', 'index.html']];
  for (const [query, target] of targets) {
    it(`goes to ${target} for "${query}" without saving`, async () => {
      const view = await open(settingsView(), {}, query);
      await view.page.click('#back');
      await view.page.waitForURL((url) => url.pathname === '/' + target);
      assert.equal(view.named('settings_set').length, 0);
    });
  }
});
