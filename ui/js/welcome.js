// First start: create a new wallet, restore one, or set the node up first.
'use strict';
(function () {
  class Component extends DCLogic {
    constructor(props, host) {
      super(props, host);
      this.state = { busy: false, err: '' };
    }

    renderVals() {
      return {
        badge: BADGE,
        err: this.state.err,
        openSettings: () => go('settings.html?from=welcome'),
        create: () => go('create.html'),
        restore: () => go('restore.html'),
      };
    }
  }

  mountDC({ Component: Component });
})();
