// A new wallet, step two: its recovery phrase, shown once. The words live only
// in this script, never in the page state, and are blanked on leaving.
'use strict';
(function () {
  let words = null;

  function blankWords() {
    if (words) {
      for (let i = 0; i < words.length; i++) words[i] = '';
    }
    words = null;
  }

  window.addEventListener('pagehide', blankWords);

  class Component extends DCLogic {
    constructor(props, host) {
      super(props, host);
      this.state = { loaded: false, shown: false, err: '' };
    }

    renderVals() {
      const hasWords = words !== null;
      const shown = this.state.shown && hasWords;
      const err = this.state.err;
      let boxText = 'Loading…';
      let boxColor = '#A6A6A6';
      if (err) {
        boxText = err;
        boxColor = '#E8A090';
      } else if (hasWords) {
        boxText = 'Words hidden. Make sure nobody can see your screen, then show them again.';
      }
      return {
        count: hasWords ? words.length : 24,
        shown: shown,
        hidden: !shown,
        cells: shown ? words.map((word, i) => ({ n: i + 1, word: word })) : [],
        boxText: boxText,
        boxColor: boxColor,
        hasWords: hasWords,
        toggleLabel: this.state.shown ? 'Hide words' : 'Show words',
        canStartOver: !hasWords && err !== '',
        notReady: !hasWords,
        ...primaryButton(hasWords),
        toggle: () => this.setState({ shown: !this.state.shown }),
        startOver: () => this.startOver(),
        wrote: () => {
          blankWords();
          go('verify.html');
        },
        back: () => {
          blankWords();
          api('onboard_discard').then(() => go('index.html'), () => go('index.html'));
        },
      };
    }

    mounted() {
      api('onboard_reveal').then((list) => {
        words = Array.isArray(list) ? list : [];
        this.setState({ loaded: true, shown: true });
      }, (err) => {
        this.setState({ err: err.message });
      });
    }

    startOver() {
      api('onboard_discard').then(() => go('index.html'), (err) => {
        this.setState({ err: err.message });
      });
    }
  }

  mountDC({ Component: Component });
})();
