// Opens the wallet file with its passphrase. A wallet whose backup check is
// still pending goes on to its recovery phrase.
'use strict';
(function () {
  class Component extends DCLogic {
    constructor(props, host) {
      super(props, host);
      this.state = { busy: false, err: '' };
    }

    renderVals() {
      const busy = this.state.busy;
      return {
        badge: BADGE,
        busy: busy,
        err: this.state.err,
        ...primaryButton(!busy),
        back: () => leaveTo('index.html'),
        openSettings: () => leaveTo('settings.html?from=unlock'),
        submit: (e) => this.submit(e),
      };
    }

    mounted() {
      this.focusPassphrase();
    }

    focusPassphrase() {
      const field = document.getElementById('pass');
      if (field) field.focus();
    }

    submit(e) {
      e.preventDefault();
      if (this.state.busy) return;
      let passphrase = takeField('pass');
      this.setState({ busy: true, err: '' });
      api('unlock', { passphrase: passphrase }).then((backupPending) => {
        go(backupPending === true ? 'seed.html' : 'wallet.html');
      }, (err) => {
        this.setState({ busy: false, err: err.message });
        this.focusPassphrase();
      });
      passphrase = '';
    }
  }

  mountDC({ Component: Component });
})();
