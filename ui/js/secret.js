// Secret fields (passphrases, a typed phrase or key) are read once and blanked
// at once; every password field and text area is blanked when the page goes.
'use strict';
(function () {
  function takeField(id) {
    const el = document.getElementById(id);
    if (!el) return '';
    const value = el.value;
    el.value = '';
    return value;
  }

  function wipeFields() {
    document.querySelectorAll('input[type=password], textarea').forEach(function (el) {
      el.value = '';
    });
  }

  // Leaves the page for another, blanking the secret fields first.
  function leaveTo(page) {
    wipeFields();
    go(page);
  }

  window.addEventListener('pagehide', wipeFields);
  window.leaveTo = leaveTo;
  window.takeField = takeField;
  window.wipeFields = wipeFields;
})();
