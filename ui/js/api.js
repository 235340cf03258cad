// The one way the pages reach the wallet: `api(cmd, args)` calls the bridge
// that the window injects, and turns every failure into an Error whose message
// is a sentence to show. `go(page)` moves to another page without leaving a
// page to go back to; the web view's own back and forward are switched off.
'use strict';
(function () {
  const TIMEOUT_MS = 180000;

  function bridge() {
    const ipc = window.__VORLANE_IPC__;
    if (!ipc || typeof ipc.invoke !== 'function') {
      throw new Error('The wallet bridge is missing.');
    }
    return ipc;
  }

  function failureMessage(cmd, err) {
    const text = typeof err === 'string' ? err : (err && err.message);
    if (typeof text !== 'string' || text.trim() === '') {
      return 'The wallet reported an error without a message (' + cmd + ').';
    }
    return text;
  }

  function api(cmd, args) {
    return new Promise(function (resolve, reject) {
      let settled = false;
      const timer = setTimeout(function () {
        if (settled) return;
        settled = true;
        reject(new Error('The wallet did not answer in time (' + cmd + '). Try again.'));
      }, TIMEOUT_MS);
      let call;
      try {
        call = Promise.resolve(bridge().invoke(cmd, args == null ? {} : args));
      } catch (err) {
        call = Promise.reject(err);
      }
      call.then(function (value) {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        resolve(value);
      }, function (err) {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        reject(new Error(failureMessage(cmd, err)));
      });
    });
  }

  function go(page) {
    location.replace(page);
  }

  const BACK_FORWARD_KEYS = ['BrowserBack', 'BrowserForward'];
  window.addEventListener('keydown', function (e) {
    if ((e.altKey && (e.key === 'ArrowLeft' || e.key === 'ArrowRight')) ||
        BACK_FORWARD_KEYS.indexOf(e.key) >= 0) {
      e.preventDefault();
    }
  }, true);
  ['mousedown', 'mouseup', 'auxclick'].forEach(function (type) {
    window.addEventListener(type, function (e) {
      if (e.button === 3 || e.button === 4) e.preventDefault();
    }, true);
  });

  // The colours of a page's main button, by whether it can be pressed.
  const ACCENT = '#F26822';
  function primaryButton(enabled) {
    return {
      buttonBg: enabled ? ACCENT : '#3A3A3A',
      buttonFg: enabled ? '#1A1A1A' : '#8C8C8C',
    };
  }

  window.api = api;
  window.go = go;
  window.ACCENT = ACCENT;
  window.primaryButton = primaryButton;
  window.BADGE = 'Testnet beta · Sapling, no Orchard yet';
})();
