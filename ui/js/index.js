// The start page: asks where the user stands and goes there.
'use strict';
(function () {
  function route(view) {
    if (!view.hasWallet) return 'welcome.html';
    if (!view.unlocked) return 'unlock.html';
    if (view.needsBackup) return 'seed.html';
    return 'wallet.html';
  }

  api('app_state').then(function (view) {
    go(route(view));
  }, function (err) {
    document.getElementById('msg').textContent = err.message;
  });
})();
