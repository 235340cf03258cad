// A new wallet, step three: three words picked from the written-down phrase.
// The wallet checks them; the page never learns the right words.
'use strict';
(function () {
  const MISMATCH = 'That doesn’t match your phrase. Check the paper and try these.';
  const MATCH = 'All three match. Your backup works.';

  class Component extends DCLogic {
    constructor(props, host) {
      super(props, host);
      this.state = { qs: [], picks: {}, busy: false, msg: '', err: '', done: false };
    }

    ready() {
      const s = this.state;
      return !s.busy && s.qs.length > 0 && s.qs.every((q) => typeof s.picks[q.n] === 'string');
    }

    renderVals() {
      const s = this.state;
      const ready = this.ready();
      return {
        questions: s.qs.map((q) => ({
          n: q.n,
          options: (Array.isArray(q.opts) ? q.opts : []).map((word) => {
            const picked = s.picks[q.n] === word;
            return {
              word: word,
              pressed: picked ? 'true' : 'false',
              bg: picked ? '#3A3A3A' : '#262626',
              border: picked ? ACCENT : '#3A3A3A',
              pick: () => this.pick(q.n, word),
            };
          }),
        })),
        message: s.err || s.msg,
        messageColor: !s.err && s.done ? ACCENT : '#E8A090',
        notReady: !ready,
        ...primaryButton(ready),
        submit: () => this.submit(),
        back: () => {
          api('onboard_discard').then(() => go('index.html'), () => go('index.html'));
        },
      };
    }

    mounted() {
      this.challenge('');
    }

    challenge(message) {
      api('onboard_challenge').then((qs) => {
        this.setState({ qs: Array.isArray(qs) ? qs : [], picks: {}, busy: false, msg: message, err: '' });
      }, (err) => {
        this.setState({ qs: [], picks: {}, busy: false, msg: message, err: err.message });
      });
    }

    pick(n, word) {
      if (this.state.busy) return;
      const picks = Object.assign({}, this.state.picks);
      picks[n] = word;
      this.setState({ picks: picks, msg: '' });
    }

    submit() {
      if (!this.ready()) return;
      const s = this.state;
      const answers = s.qs.map((q) => ({ n: q.n, w: s.picks[q.n] }));
      this.setState({ busy: true, msg: '', err: '' });
      api('onboard_verify', { answers: answers }).then((ok) => {
        if (ok === true) {
          this.setState({ done: true, msg: MATCH });
          go('wallet.html');
        } else {
          this.challenge(MISMATCH);
        }
      }, (err) => {
        this.setState({ busy: false, err: err.message });
      });
    }
  }

  mountDC({ Component: Component });
})();
