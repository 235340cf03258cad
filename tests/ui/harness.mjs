// Opens the real pages in Debian's Chromium, served with the program's page
// policy, under a frozen Object.prototype, with a scripted wallet in place of
// the program's bridge. Each command of the script is a value to answer, a
// function of the arguments, or `refuse(x)` to reject with x.

import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer } from './server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const UI_DIR = process.env.VORLANE_UI_DIR || join(here, '..', '..', 'build', 'ui');
export const CHROMIUM = process.env.VORLANE_CHROMIUM || '/usr/bin/chromium';
const FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// Exit code 77 tells ctest that the test was skipped.
export async function requireTools() {
  const missing = [];
  if (!existsSync(join(here, 'node_modules', 'playwright-core'))) missing.push('playwright-core (scripts/setup installs it)');
  if (!existsSync(CHROMIUM)) missing.push(CHROMIUM + ' (scripts/setup installs chromium)');
  if (!existsSync(join(UI_DIR, 'index.html'))) missing.push(UI_DIR + ' (build the ui_assets target)');
  if (missing.length) {
    console.log('skipped: missing ' + missing.join(', '));
    process.exit(77);
  }
}

class Refusal {
  constructor(value) {
    this.value = value;
  }
}

export function refuse(value) {
  return new Refusal(value);
}

export function isRefusal(answer) {
  return answer instanceof Refusal;
}

export function never() {
  return new Promise(() => {});
}

export class Browser {
  async start() {
    await requireTools();
    const { chromium } = await import('playwright-core');
    this.server = await startServer(UI_DIR);
    // launch() gives every run a fresh temporary profile of its own.
    this.browser = await chromium.launch({ executablePath: CHROMIUM, args: FLAGS, headless: true });
    return this;
  }

  get origin() {
    return this.server.origin;
  }

  async stop() {
    if (this.browser) await this.browser.close();
    if (this.server) await this.server.close();
  }

  // Opens `path` with the scripted wallet `script`. Returns the page, the list
  // of calls the page made ({cmd, args}) and the page's errors. Pages without
  // a fake clock share one browser tab, which each open navigates afresh;
  // `clock` true gives a fake clock that runs, 'paused' one that stands still.
  async open(path, script = {}, { clock = false, viewport = { width: 1280, height: 800 } } = {}) {
    const view = { script, calls: [], errors: [] };
    view.named = (cmd) => view.calls.filter((c) => c.cmd === cmd);
    let tab;
    if (clock) {
      tab = await this.newTab(() => view);
      await tab.page.clock.install();
      // A paused clock moves only when the test says: no timer of the page
      // fires on its own.
      if (clock === 'paused') await tab.page.clock.pauseAt(Date.now() + 60000);
      view.close = () => tab.context.close();
    } else {
      if (!this.shared) {
        let current = null;
        this.shared = await this.newTab(() => current);
        this.shared.select = (v) => { current = v; };
      }
      // A call the previous page made as it was left must not count for
      // this view: the tab leaves that page for a blank one, which calls
      // nothing, before the new view takes the calls.
      tab = this.shared;
      tab.select(null);
      await tab.page.goto('about:blank');
      tab.select(view);
      view.close = async () => {};
    }
    view.page = tab.page;
    await tab.page.setViewportSize(viewport);
    await tab.page.goto(this.origin + '/' + path);
    return view;
  }

  // A tab whose bridge answers from the script of the view `current()`.
  async newTab(current) {
    const context = await this.browser.newContext();
    const page = await context.newPage();
    page.on('pageerror', (err) => current() && current().errors.push(String(err)));
    page.on('console', (msg) => {
      // Chromium reports the inert on* attributes of a page's <template> when
      // it parses them; none is ever compiled, and the rendered elements carry
      // none (the runtime tests check that).
      if (msg.type() === 'error' && !msg.text().startsWith('Executing inline event handler') && current()) {
        current().errors.push(msg.text());
      }
    });
    await page.exposeBinding('__vorlaneTestInvoke', async ({ page: from }, cmd, args) => {
      const view = current();
      if (!view || from !== page) return { reject: 'no view' };
      view.calls.push({ cmd, args });
      if (!Object.hasOwn(view.script, cmd)) return { reject: `Command ${cmd} not found` };
      try {
        const entry = view.script[cmd];
        const answer = await (typeof entry === 'function' ? entry(args, view.calls) : entry);
        if (answer instanceof Refusal) return { reject: answer.value };
        return { resolve: answer === undefined ? null : answer };
      } catch (err) {
        return { reject: err instanceof Error ? err.message : err };
      }
    });
    await page.addInitScript(() => {
      const invoke = (cmd, args) => window.__vorlaneTestInvoke(cmd, args).then((answer) => (
        'reject' in answer ? Promise.reject(answer.reject) : answer.resolve));
      window.__VORLANE_IPC__ = Object.freeze({ invoke });
      Object.freeze(Object.prototype);
    });
    return { context, page };
  }
}

// Waits until `check` holds (it may be async), failing after `ms`.
export async function until(check, ms = 15000, what = 'condition') {
  const end = Date.now() + ms;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// The trimmed text of the first element matching `selector`, or null.
export async function textOf(page, selector) {
  const handle = await page.$(selector);
  return handle ? (await handle.textContent()).trim() : null;
}
