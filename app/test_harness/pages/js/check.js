// Runs every check of the shell and reports the findings.
(async () => {
  const ipc = window.__VORLANE_IPC__;
  const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
  const width = (id) => getComputedStyle(document.getElementById(id)).width;
  const r = {};
  r.href = location.href;
  r.bridge = typeof (ipc && ipc.invoke);
  r.prototypeFrozen = Object.isFrozen(Object.prototype);
  try { Object.prototype.polluted = 1; } catch (e) { /* frozen */ }
  r.prototypeUnchanged = ({}).polluted === undefined;
  // The page's first call: whether its command was given the state.
  r.stateAtFirstCall = await settle(ipc.invoke('state'));
  r.echo = await settle(ipc.invoke('echo', { a: [1, 'x'], s: 'caf\u00e9' }));
  r.echoNoArgs = await settle(ipc.invoke('echo'));
  r.echoBlocking = await settle(ipc.invoke('echo_blocking', { b: true }));
  r.unknown = await settle(ipc.invoke('Unlock', {}));
  r.refused = await settle(ipc.invoke('refuse', {}));
  r.panicked = await settle(ipc.invoke('explode', {}));
  // A message posted past the bridge whose arguments nest 100,000 deep.
  const handler = window.webkit.messageHandlers.vorlane;
  const deep = '{"cmd":"echo","args":' + '['.repeat(100000) + ']'.repeat(100000) + '}';
  r.deep = await handler.postMessage(deep).then(() => 'answered', (e) => String(e && e.message !== undefined ? e.message : e));
  r.inlineStyle = width('inline');
  r.styleAttribute = width('attribute');
  r.ownSheet = width('sheet');
  r.inlineScriptRan = window.inlineRan === true;
  r.connect = await fetch('/css/app.css').then(() => 'allowed', () => 'blocked');
  await new Promise((resolve) => setTimeout(resolve, 200));
  r.violations = window.violations.slice().sort();
  await ipc.invoke('report', r);
  // A link elsewhere must not take the view away from the application.
  location.href = 'https://example.org/';
  setTimeout(() => ipc.invoke('report', { after: location.href }), 1000);
})();
