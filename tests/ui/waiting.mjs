// Small helpers of the scripts that start local processes and wait for them
// (the window's road test and the session recorder).
import { createServer } from 'node:net';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A loopback port that nothing listens on at the moment.
export function freePort() {
  return new Promise((resolve) => {
    const s = createServer().listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

// Waits for check() to give a true value, at most ms, asking every `every`
// ms. A failed check counts as not yet, unless `fatal(err)` says it ends the
// wait; the last failure is named when time runs out.
export async function until(check, what, ms, { every = 200, fatal = () => false } = {}) {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (err) {
      if (fatal(err)) throw err;
      last = err;
    }
    if (Date.now() > end) throw new Error(`timed out after ${ms} ms waiting for ${what}` + (last ? ` (${last.message})` : ''));
    await sleep(every);
  }
}
