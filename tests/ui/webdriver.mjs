// The WebDriver commands the window tests speak to WebKitWebDriver: one
// session's requests and the element actions built on them.

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function webDriver() {
  const driver = { base: '', session: '' };

  driver.wd = async (method, path, body) => {
    const url = driver.base + (path === '/session' || path.startsWith('/session/') ? '' : `/session/${driver.session}`) + path;
    const reply = await fetch(url, {
      method, headers: { 'Content-Type': 'application/json' }, signal: AbortSignal.timeout(60000),
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await reply.json();
    if (answer.value && answer.value.error) throw new Error(`${method} ${path}: ${answer.value.error}: ${answer.value.message}`);
    return answer.value;
  };

  const find = async ([using, value]) => Object.values(await driver.wd('POST', '/element', { using, value }))[0];
  // The pages re-render as answers arrive: an element found a moment ago may
  // have been replaced, so an action on a stale one is tried again.
  async function onElement(css, action) {
    const locator = Array.isArray(css) ? css : ['css selector', css];
    for (let attempt = 1; ; attempt++) {
      try {
        return await action(await find(locator));
      } catch (err) {
        if (attempt === 5 || !/stale element/.test(err.message)) throw err;
        await sleep(100);
      }
    }
  }
  driver.click = (css) => onElement(css, (id) => driver.wd('POST', `/element/${id}/click`, {}));
  // Clicks the `tag` element whose text is `text` (spaces around it aside).
  driver.clickText = (tag, text) => driver.click(['xpath', `//${tag}[normalize-space(.)=${JSON.stringify(text)}]`]);
  driver.type = (css, text) => onElement(css, (id) => driver.wd('POST', `/element/${id}/value`, { text }));
  driver.run = (code, args = []) => driver.wd('POST', '/execute/sync', { script: code, args });
  // Read in one script run, so a re-render between finding and reading cannot
  // leave a stale element.
  driver.text = (css) => driver.run('const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null', [css]);
  return driver;
}
