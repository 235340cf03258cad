// Restores a wallet from its recovery phrase. The birthday height is checked
// first, before any secret is read, so a mistyped height loses nothing typed.
'use strict';
(function () {
  class Component extends DCLogic {
    constructor(props, host) {
      super(props, host);
      this.state = { busy: false, err: '' };
      this.submitting = false;
    }

    renderVals() {
      const busy = this.state.busy;
      return {
        badge: BADGE,
        busy: busy,
        err: this.state.err,
        buttonLabel: busy ? 'RESTORING…' : 'RESTORE WALLET',
        ...primaryButton(!busy),
        back: () => leaveTo('welcome.html'),
        submit: (e) => this.submit(e),
      };
    }

    submit(e) {
      e.preventDefault();
      const field = document.getElementById('birthday');
      const typed = field ? field.value.trim() : '';
      if (this.submitting) return;
      this.submitting = true;
      const birthday = typed === '' ? null : typed;
      api('restore_check_birthday', { birthday: birthday }).then(() => {
        let phrase = takeField('phrase');
        let passphrase = takeField('pass');
        let confirm = takeField('pass2');
        this.setState({ busy: true, err: '' });
        const restoring = api('restore_wallet', {
          phrase: phrase, passphrase: passphrase, confirm: confirm, birthday: birthday,
        });
        phrase = '';
        passphrase = '';
        confirm = '';
        return restoring;
      }).then(() => {
        go('wallet.html');
      }, (err) => {
        this.submitting = false;
        this.setState({ busy: false, err: err.message });
      });
    }
  }

  mountDC({ Component: Component });
})();
