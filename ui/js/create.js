// A new wallet, step one: the passphrase that encrypts the wallet file. The
// wallet judges the passphrases; the page only hands them over.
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
        back: () => leaveTo('welcome.html'),
        submit: (e) => this.submit(e),
      };
    }

    submit(e) {
      e.preventDefault();
      if (this.state.busy) return;
      let passphrase = takeField('pass');
      let confirm = takeField('pass2');
      this.setState({ busy: true, err: '' });
      api('onboard_new', { passphrase: passphrase, confirm: confirm }).then(() => {
        go('seed.html');
      }, (err) => {
        this.setState({ busy: false, err: err.message });
      });
      passphrase = '';
      confirm = '';
    }
  }

  mountDC({ Component: Component });
})();
