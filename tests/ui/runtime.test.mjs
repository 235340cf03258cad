// The interface as served, the call wrapper, navigation and the template
// runtime that every page stands on.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { Browser, never, refuse, textOf, until } from './harness.mjs';
import { resolveKey } from './server.mjs';
import { overview } from './fixtures.mjs';

const browser = new Browser();
before(() => browser.start());
after(() => browser.stop());

const PAGES = ['index', 'welcome', 'create', 'seed', 'verify', 'restore', 'unlock', 'settings', 'wallet'];
const SCRIPTS = ['api', 'dc', 'secret', ...PAGES];
const FONTS = ['ChakraPetch-500', 'ChakraPetch-600', 'ChakraPetch-700', 'IBMPlexSans-400', 'IBMPlexSans-500',
  'IBMPlexSans-600', 'JetBrainsMono-400', 'JetBrainsMono-500'];

describe('the staged interface', () => {
  it('holds exactly the 34 assets of the asset table, with their content types', () => {
    const want = new Map([
      ...PAGES.map((p) => [`/${p}.html`, 'text/html']),
      ...SCRIPTS.map((s) => [`/js/${s}.js`, 'text/javascript']),
      ['/css/app.css', 'text/css'], ['/assets/fonts.css', 'text/css'],
      ...FONTS.map((f) => [`/assets/fonts/${f}.woff2`, 'application/font-woff']),
      ['/assets/vorlane-coin.svg', 'image/svg+xml'], ['/assets/vorlane-wordmark.svg', 'image/svg+xml'],
      ['/assets/fonts/OFL.txt', 'text/plain'],
    ]);
    const got = new Map([...browser.server.assets].map(([key, a]) => [key, a.type]));
    assert.deepEqual([...got].sort(), [...want].sort());
  });

  it('carries the three licence texts and real woff2 fonts', () => {
    const ofl = browser.server.assets.get('/assets/fonts/OFL.txt').bytes.toString();
    for (const family of ['Chakra Petch', 'IBM Plex Sans', 'JetBrains Mono']) assert.match(ofl, new RegExp(family));
    assert.equal(ofl.match(/SIL OPEN FONT LICENSE Version 1\.1/g).length, 3);
    for (const f of FONTS) assert.equal(browser.server.assets.get(`/assets/fonts/${f}.woff2`).bytes.subarray(0, 4).toString(), 'wOF2');
  });

  it('answers paths with the fall-backs of the custom scheme', () => {
    const cases = [
      ['/', '/index.html'], ['', '/index.html'], ['/settings.html?from=wallet', '/settings.html'],
      ['/wallet', '/wallet.html'], ['/index.html/', '/index.html'], ['/js/nothing.js', '/index.html'],
      ['/js/api.js#x', '/js/api.js'], ['/%6As/dc.js', '/js/dc.js'],
    ];
    for (const [path, key] of cases) assert.equal(resolveKey(browser.server.assets, path), key, path);
  });

  it('puts the page policy on pages only, with the twelve script hashes', async () => {
    const page = await fetch(browser.origin + '/nothing.js');
    assert.equal(page.headers.get('content-type'), 'text/html');
    const policy = page.headers.get('content-security-policy');
    assert.match(policy, /script-src 'self'( 'sha256-[A-Za-z0-9+/]+=*'){12}(;|$)/);
    assert.match(policy, /style-src 'self'/);
    const script = await fetch(browser.origin + '/js/api.js');
    assert.equal(script.headers.get('content-security-policy'), null);
  });
});

describe('every page under the policy', () => {
  for (const name of PAGES) {
    it(`${name}.html loads its assets, renders and breaks no rule of the policy`, async () => {
      const view = await browser.open(`${name}.html`, {
        app_state: never(), onboard_reveal: never(), onboard_challenge: never(), settings_get: never(), wallet_overview: never(),
      });
      await view.page.evaluate(() => document.fonts.ready);
      const facts = await view.page.evaluate(() => ({
        frozen: Object.isFrozen(Object.prototype),
        lang: document.documentElement.lang,
        icon: document.querySelector('link[rel=icon]').getAttribute('href'),
        fonts: [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family).sort(),
        handlers: [...document.querySelectorAll('x-dc *')].flatMap((el) => [...el.attributes].map((a) => a.name)).filter((n) => /^on/.test(n)),
        rendered: document.querySelector('x-dc') ? document.querySelector('x-dc').children.length : -1,
      }));
      assert.equal(facts.frozen, true);
      assert.equal(facts.lang, 'en');
      assert.equal(facts.icon, 'assets/vorlane-coin.svg');
      assert.deepEqual(facts.handlers, []);
      if (name !== 'index') {
        assert.ok(facts.rendered > 0, 'the template was rendered');
        assert.ok(facts.fonts.length > 0, 'the interface fonts loaded');
      }
      assert.deepEqual(view.errors, []);
      await view.close();
    });
  }

  it('ignores inline styles and refuses connections other than the bridge', async () => {
    const view = await browser.open('welcome.html');
    const result = await view.page.evaluate(async () => {
      const probe = document.createElement('div');
      probe.setAttribute('style', 'color: rgb(1, 2, 3)');
      document.body.append(probe);
      const sheet = document.createElement('style');
      sheet.textContent = 'body { background-color: rgb(4, 5, 6) }';
      document.head.append(sheet);
      let fetched = true;
      try { await fetch('/index.html'); } catch (_) { fetched = false; }
      return { color: getComputedStyle(probe).color, background: getComputedStyle(document.body).backgroundColor, fetched };
    });
    assert.notEqual(result.color, 'rgb(1, 2, 3)');
    assert.notEqual(result.background, 'rgb(4, 5, 6)');
    assert.equal(result.fetched, false);
    await view.close();
  });
});

describe('the start page', () => {
  const routes = [
    [{ hasWallet: false, unlocked: false, needsBackup: false, network: 'Testnet' }, 'welcome.html'],
    [{ hasWallet: true, unlocked: false, needsBackup: true, network: 'Testnet' }, 'unlock.html'],
    [{ hasWallet: true, unlocked: true, needsBackup: true, network: 'Testnet' }, 'seed.html'],
    [{ hasWallet: true, unlocked: true, needsBackup: false, network: 'Regtest' }, 'wallet.html'],
  ];
  for (const [state, target] of routes) {
    it(`goes to ${target} for ${JSON.stringify(state)}`, async () => {
      const view = await browser.open('index.html', {
        app_state: state, onboard_reveal: never(), wallet_overview: never(),
      });
      await view.page.waitForURL('**/' + target);
      assert.equal(view.named('app_state').length, 1);
      await view.close();
    });
  }

  it('shows "Loading…" and then the failure in its place, and stays', async () => {
    let answer;
    const view = await browser.open('index.html', { app_state: () => new Promise((r) => { answer = r; }) });
    assert.equal(await textOf(view.page, '#msg'), 'Loading…');
    assert.equal(await view.page.title(), 'Vorlane Wallet');
    answer(refuse('Internal error.'));
    await until(async () => (await textOf(view.page, '#msg')) === 'Internal error.');
    assert.match(view.page.url(), /index\.html$/);
    await view.close();
  });
});

describe('the call wrapper', () => {
  const failures = [
    ['a sentence', 'Wrong passphrase.', 'Wrong passphrase.'],
    ['a sentence with blanks around it', '  Kept as it is. ', '  Kept as it is. '],
    ['blanks only', '   ', 'The wallet reported an error without a message (app_state).'],
    ['an empty text', '', 'The wallet reported an error without a message (app_state).'],
    ['an object without a message', { code: 3 }, 'The wallet reported an error without a message (app_state).'],
    ['an object with a message', { message: 'From the shell.' }, 'From the shell.'],
    ['null', null, 'The wallet reported an error without a message (app_state).'],
  ];
  for (const [what, value, shown] of failures) {
    it(`turns a rejection with ${what} into the shown text`, async () => {
      const view = await browser.open('index.html', { app_state: refuse(value) });
      await until(async () => (await textOf(view.page, '#msg')) !== 'Loading…');
      assert.equal(await view.page.$eval('#msg', (el) => el.textContent), shown);
      await view.close();
    });
  }

  it('gives up after 180 s with the time-out text and ignores the late answer', async () => {
    let answer;
    const view = await browser.open('index.html', { app_state: () => new Promise((r) => { answer = r; }) }, { clock: true });
    await view.page.clock.runFor(179000);
    assert.equal(await textOf(view.page, '#msg'), 'Loading…');
    await view.page.clock.runFor(1500);
    await until(async () => (await textOf(view.page, '#msg')) === 'The wallet did not answer in time (app_state). Try again.');
    answer({ hasWallet: false, unlocked: false, needsBackup: false, network: 'Testnet' });
    await view.page.waitForTimeout(300);
    assert.match(view.page.url(), /index\.html$/);
    await view.close();
  });

  it('passes an empty argument object when a page gives none', async () => {
    const view = await browser.open('index.html', { app_state: never() });
    await until(() => view.calls.length === 1);
    assert.deepEqual(view.calls[0], { cmd: 'app_state', args: {} });
    await view.close();
  });
});

describe('moving between pages', () => {
  it('replaces the page, so the history never holds one to go back to', async () => {
    const view = await browser.open('welcome.html', { app_state: never() }, { clock: true });
    const before = await view.page.evaluate(() => history.length);
    await view.page.click('#create');
    await view.page.waitForURL('**/create.html');
    await view.page.click('#back');
    await view.page.waitForURL('**/welcome.html');
    assert.equal(await view.page.evaluate(() => history.length), before);
    await view.close();
  });
});

describe('back and forward', () => {
  it('are switched off for Alt+arrows, the browser keys and the mouse side buttons', async () => {
    for (const page of ['welcome.html', 'wallet.html']) {
      const view = await browser.open(page, { wallet_overview: never() });
      const prevented = await view.page.evaluate(() => {
        const key = (init) => { const e = new KeyboardEvent('keydown', Object.assign({ cancelable: true, bubbles: true }, init)); document.body.dispatchEvent(e); return e.defaultPrevented; };
        const mouse = (type, button) => { const e = new MouseEvent(type, { cancelable: true, bubbles: true, button }); document.body.dispatchEvent(e); return e.defaultPrevented; };
        return [
          key({ key: 'ArrowLeft', altKey: true }), key({ key: 'ArrowRight', altKey: true }),
          key({ key: 'BrowserBack' }), key({ key: 'BrowserForward' }),
          mouse('mousedown', 3), mouse('mouseup', 4), mouse('auxclick', 3),
          key({ key: 'ArrowLeft' }), mouse('mouseup', 0),
        ];
      });
      assert.deepEqual(prevented, [true, true, true, true, true, true, true, false, false], page);
      await view.close();
    }
  });
});

// A template of our own, mounted on a page that loads the runtime.
async function mountOwn(view, markup, setup) {
  await view.page.evaluate(([html, code]) => {
    document.querySelector('x-dc').replaceChildren();
    document.getElementById('dc').innerHTML = html;
    // eslint-disable-next-line no-new-func
    const Component = new Function('DCLogic', code)(window.DCLogic);
    window.component = window.mountDC({ Component, props: { greeting: 'hello' } });
  }, [markup, setup]);
}

describe('the template runtime', () => {
  it('fills holes, drops missing ones, loops only over lists and keeps SVG elements SVG', async () => {
    const view = await browser.open('welcome.html');
    await mountOwn(view, `
      <p id="text">[{{missing}}] {{props}} {{who.name}} {{who.none.deeper}}</p>
      <p id="attr" title="{{missing}}" data-x="a{{missing}}b" data-on="{{yes}}" data-off="{{no}}" data-null="{{null}}" css="color: {{colour}}"></p>
      <ul id="list"><sc-for list="{{items}}" as="it"><li>{{itIndex}}:{{it}}:{{outer}}</li></sc-for></ul>
      <ul id="notalist"><sc-for list="{{notList}}"><li>x</li></sc-for></ul>
      <div id="ifs"><sc-if value="{{yes}}"><b>shown</b></sc-if><sc-if value="{{no}}"><i>hidden</i></sc-if></div>
      <button id="fn" onclick="{{click}}">f</button><button id="notfn" onclick="{{text}}" onmouseover="{{missing}}">n</button>
      <svg id="pic" viewBox="0 0 {{size}} {{size}}"><path d="M0 0h1v1z"/></svg>
      <p id="markup">{{html}}</p>`,
    `return class extends DCLogic {
       renderVals() {
         return { who: { name: 'Ada' }, yes: true, no: false, colour: 'rgb(9, 8, 7)', items: ['a', 'b'], outer: 'o',
           notList: { length: 2, 0: 'x' }, click: () => { window.clicked = (window.clicked || 0) + 1; }, text: 'not a function',
           size: 5, html: '<b>not markup</b>', props: this.props.greeting };
       }
     };`);
    const got = await view.page.evaluate(() => {
      const attr = document.getElementById('attr');
      document.getElementById('fn').click();
      document.getElementById('notfn').click();
      const notfn = document.getElementById('notfn');
      return {
        text: document.getElementById('text').textContent,
        title: attr.hasAttribute('title'), x: attr.getAttribute('data-x'), on: attr.getAttribute('data-on'),
        off: attr.hasAttribute('data-off'), nul: attr.hasAttribute('data-null'), colour: attr.style.color,
        list: [...document.querySelectorAll('#list li')].map((li) => li.textContent),
        notList: document.getElementById('notalist').children.length,
        ifs: document.getElementById('ifs').innerHTML,
        clicked: window.clicked, notfnAttrs: [...notfn.attributes].map((a) => a.name),
        svg: document.getElementById('pic') instanceof SVGSVGElement && document.querySelector('#pic path') instanceof SVGPathElement,
        viewBox: document.getElementById('pic').getAttribute('viewBox'),
        markup: document.getElementById('markup').children.length,
      };
    });
    assert.deepEqual(got, {
      text: '[] hello Ada ', title: false, x: 'ab', on: '', off: false, nul: false, colour: 'rgb(9, 8, 7)',
      list: ['0:a:o', '1:b:o'], notList: 0, ifs: '<b>shown</b>', clicked: 1, notfnAttrs: ['id'], svg: true,
      viewBox: '0 0 5 5', markup: 0,
    });
    await view.close();
  });

  it('keeps typed text, the caret and the focus across a re-render, and the initial value of untouched fields', async () => {
    const view = await browser.open('welcome.html');
    await mountOwn(view, `
      <input id="typed" value="{{v}}"><input id="untouched" value="{{v}}"><textarea id="area"></textarea>
      <input id="box" type="checkbox" checked="{{on}}"><span id="count">{{n}}</span>`,
    `return class extends DCLogic {
       constructor(p, h) { super(p, h); this.state = { v: 'start', n: 0, on: false }; }
       renderVals() { return { v: this.state.v, n: this.state.n, on: this.state.on }; }
     };`);
    await view.page.click('#typed');
    await view.page.keyboard.press('End');
    await view.page.keyboard.type(' typed');
    await view.page.keyboard.press('ArrowLeft');
    await view.page.keyboard.press('ArrowLeft');
    await view.page.click('#box');
    await view.page.click('#area');
    await view.page.keyboard.type('line one');
    await view.page.keyboard.press('Home');
    await view.page.evaluate(() => window.component.setState({ v: 'changed', n: 1 }));
    const got = await view.page.evaluate(() => ({
      typed: document.getElementById('typed').value,
      untouched: document.getElementById('untouched').value,
      area: document.getElementById('area').value,
      focus: document.activeElement.id,
      caret: document.getElementById('area').selectionStart,
      box: document.getElementById('box').checked,
      count: document.getElementById('count').textContent,
    }));
    assert.deepEqual(got, { typed: 'start typed', untouched: 'changed', area: 'line one', focus: 'area', caret: 0, box: true, count: '1' });
    await view.page.focus('#typed');
    await view.page.evaluate(() => document.getElementById('typed').setSelectionRange(2, 4));
    await view.page.evaluate(() => window.component.setState({ n: 2 }));
    assert.deepEqual(await view.page.evaluate(() => [document.activeElement.id,
      document.activeElement.selectionStart, document.activeElement.selectionEnd]), ['typed', 2, 4]);
    await view.close();
  });

  it('leaves a field marked data-reset as the template has it', async () => {
    const view = await browser.open('create.html', { onboard_new: never() });
    await view.page.fill('#pass', 'first passphrase');
    await view.page.fill('#pass2', 'second passphrase');
    await view.page.click('#continue');
    await until(() => view.named('onboard_new').length === 1);
    const fields = await view.page.evaluate(() => ['pass', 'pass2'].map((id) => {
      const el = document.getElementById(id);
      return [el.value, el.hasAttribute('data-reset')];
    }));
    assert.deepEqual(fields, [['', true], ['', true]]);
    await view.close();
  });

  it('takes a field marked data-reset from the template, not from what was typed', async () => {
    const view = await browser.open('welcome.html');
    await mountOwn(view, `
      <input id="marked" value="{{v}}" data-reset="{{reset}}"><input id="plain" value="{{v}}">
      <input id="box" type="checkbox" checked="{{on}}" data-reset="{{reset}}">`,
    `return class extends DCLogic {
       constructor(p, h) { super(p, h); this.state = { v: 'from the page', on: false, reset: false }; }
       renderVals() { return { v: this.state.v, on: this.state.on, reset: this.state.reset }; }
     };`);
    await view.page.fill('#marked', 'typed while busy');
    await view.page.fill('#plain', 'typed while busy');
    await view.page.click('#box');
    await view.page.evaluate(() => window.component.setState({ reset: true }));
    const fields = () => view.page.evaluate(() => [document.getElementById('marked').value,
      document.getElementById('plain').value, document.getElementById('box').checked]);
    assert.deepEqual(await fields(), ['from the page', 'typed while busy', false]);
    await view.page.evaluate(() => window.component.setState({ reset: false }));
    assert.deepEqual(await fields(), ['from the page', 'typed while busy', false]);
    await view.close();
  });

  it('keeps a click whose press and release fall on either side of a re-render', async () => {
    const view = await browser.open('welcome.html');
    await mountOwn(view, '<button id="go" onclick="{{go}}">{{label}}</button>',
    `return class extends DCLogic {
       constructor(p, h) { super(p, h); this.state = { n: 0 }; }
       renderVals() { return { label: 'Go ' + this.state.n, go: () => { window.went = (window.went || 0) + 1; } }; }
     };`);
    const box = await view.page.locator('#go').boundingBox();
    await view.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await view.page.mouse.down();
    await view.page.evaluate(() => window.component.setState({ n: 1 }));  // as the poll's answer does
    await view.page.mouse.up();
    await until(async () => (await view.page.evaluate(() => document.getElementById('go').textContent)) === 'Go 1');
    assert.equal(await view.page.evaluate(() => window.went), 1);
    await view.close();
  });

  it('keeps the scroll position of the wallet page across its poll', async () => {
    const rows = Array.from({ length: 40 }, (_, i) => ({ dir: 'in', label: 'Received ' + i, tag: 'transparent', amt: '+1.00000000 VLN', time: null, height: 10 + i, confirmations: i, txid: 'f'.repeat(64) }));
    const view = await browser.open('wallet.html', { wallet_overview: overview(), wallet_history: { rows, note: '' } }, { clock: true });
    await view.page.click('#tab-history');
    await view.page.waitForSelector('#history .tx-row');
    await view.page.evaluate(() => { document.getElementById('screen').scrollTop = 300; });
    const before = view.named('wallet_overview').length;
    await view.page.clock.runFor(2100);
    await until(() => view.named('wallet_overview').length > before);
    await view.page.waitForTimeout(100);
    assert.equal(await view.page.evaluate(() => document.getElementById('screen').scrollTop), 300);
    await view.close();
  });
});
