// Opens the wallet file with its passphrase. A wallet whose backup check is
// still pending goes on to its recovery phrase.
'use strict';
(function () {
  const ACCENT = '#F26822';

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
        buttonBg: busy ? '#3A3A3A' : ACCENT,
        buttonFg: busy ? '#8C8C8C' : '#1A1A1A',
        back: () => {
          wipeFields();
          go('index.html');
        },
        openSettings: () => {
          wipeFields();
          go('settings.html?from=unlock');
        },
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
