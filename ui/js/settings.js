// How the wallet reaches the chain: network, node kind, the own node's port
// and cookie file, a custom node's URL, and the unshielded-coinbase option.
// Saving stores the settings and then tests the node.
'use strict';
(function () {
  const NETS = ['Testnet', 'Regtest'];
  const PUBLIC_NODE_HOST = 'testnet-node.vorlane.org';
  const BACK_FROM_SETTINGS = new Map([
    ['wallet', 'wallet.html'],
    ['unlock', 'unlock.html'],
    ['welcome', 'welcome.html'],
  ]);
  const PRIVACY = 'What the public node (or any node you do not run) can see: your IP address; each transaction you send, and when; and your transparent addresses with their balances and history, because the wallet looks up their coins by address, so the node can tell they belong together. It also sees which blocks the wallet downloads, which shows roughly when the wallet was created. What it cannot see: your keys or recovery phrase, which shielded addresses and notes are yours, your shielded balance, or the amounts and memos of shielded transactions, which stay encrypted. The scan for your coins and all signing happen on this computer. The public node is run by the Vorlane project behind Cloudflare, so both can see the same. For full privacy, run your own node.';
  const OWN_PRIVACY = 'With your own node nothing leaves this computer except what your node shares with the network: the transactions you send. Your keys, the scan for your coins and signing stay here.';
  const COOKIE_HINT = 'With vorlaned running on this computer, its cookie file is usually ~/.cache/zebra/.cookie (in $XDG_CACHE_HOME/zebra when that is set).';
  const PORT_MESSAGE = 'Port must be a number from 1 to 65535.';
  const URL_MESSAGE = 'Enter the node’s address, starting with https://.';

  // Back returns to the opener; once a saved change moved to another network,
  // the opener no longer fits (that network may have a wallet, or none), so
  // Back goes by way of the start page, which asks where the user stands.
  function backTarget(networkChanged) {
    const from = new URLSearchParams(location.search).get('from');
    if (networkChanged) return 'index.html';
    return BACK_FROM_SETTINGS.get(from) || 'index.html';
  }

  function text(value) {
    return typeof value === 'string' ? value : '';
  }

  function fieldValue(id) {
    const el = document.getElementById(id);
    return el ? el.value : null;
  }

  function portNumber(portText) {
    return /^[0-9]{1,5}$/.test(portText) && Number(portText) <= 65535 ? Number(portText) : 0;
  }

  class Component extends DCLogic {
    constructor(props, host) {
      super(props, host);
      this.state = {
        net: '', mode: '', port: '', cookie: '', url: '', publicUrl: '',
        cb: false, loaded: false, busy: false, msg: '', bad: false,
        storedNet: '', networkChanged: false, reloaded: false,
      };
    }

    network() {
      return this.state.net || 'Testnet';
    }

    shownMode() {
      const hasPublic = this.network() === 'Testnet';
      const mode = this.state.mode || (hasPublic ? 'Public' : 'OwnNode');
      return mode === 'Public' && !hasPublic ? 'OwnNode' : mode;
    }

    // The typed values of the fields on screen, so that a field hidden by a
    // new choice keeps its text when it comes back.
    typedValues() {
      const patch = {};
      const port = fieldValue('port');
      const cookie = fieldValue('cookie');
      const url = fieldValue('nodeurl');
      const box = document.getElementById('cbspend');
      if (port !== null) patch.port = port;
      if (cookie !== null) patch.cookie = cookie;
      if (url !== null) patch.url = url;
      if (box) patch.cb = box.checked;
      return patch;
    }

    renderVals() {
      const s = this.state;
      const net = this.network();
      const hasPublic = net === 'Testnet';
      const mode = this.shownMode();
      const host = s.publicUrl.replace(/^https?:\/\//, '') || PUBLIC_NODE_HOST;
      const publicNote = hasPublic
        ? 'Nothing to install. The wallet talks to ' + host +
          (s.publicUrl.startsWith('http:') ? '.' : ' over an encrypted connection.')
        : 'There is no public node for ' + net + '.';
      const options = [
        { mode: 'Public', id: 'mode-public', title: 'Public node (easiest)', note: publicNote, disabled: !hasPublic },
        { mode: 'OwnNode', id: 'mode-ownnode', title: 'My own node', note: 'vorlaned on this computer (127.0.0.1), with its cookie file. The most private.', disabled: false },
        { mode: 'Custom', id: 'mode-custom', title: 'Custom node URL', note: 'A node you trust elsewhere: https:// only (http:// only for 127.0.0.1).', disabled: false },
      ];
      return {
        badge: BADGE,
        networks: NETS.map((name) => ({
          name: name,
          id: 'net-' + name.toLowerCase(),
          pressed: name === net ? 'true' : 'false',
          bg: name === net ? ACCENT : 'transparent',
          fg: name === net ? '#1A1A1A' : '#D9D9D9',
          choose: () => this.chooseNetwork(name),
        })),
        networkNote: net === 'Regtest'
          ? 'Regtest is for local testing against your own node only.'
          : 'The public Vorlane test network. Test coins have no value.',
        modes: options.map((o) => {
          const chosen = o.mode === mode;
          return {
            id: o.id,
            title: o.title,
            note: o.note,
            disabled: o.disabled,
            checked: chosen ? 'true' : 'false',
            bg: chosen ? '#2A2A2A' : 'transparent',
            border: chosen ? ACCENT : '#4D4D4D',
            fill: chosen ? ACCENT : 'transparent',
            choose: () => this.chooseMode(o.mode),
          };
        }),
        ownNode: mode === 'OwnNode',
        custom: mode === 'Custom',
        port: s.port,
        cookie: s.cookie,
        url: s.url,
        cookieHint: COOKIE_HINT,
        privacy: mode === 'OwnNode' ? OWN_PRIVACY : PRIVACY,
        cb: s.cb,
        reloaded: s.reloaded,
        msg: s.msg,
        messageColor: s.bad ? '#E8A090' : ACCENT,
        saveDisabled: s.busy || !s.loaded,
        back: () => go(backTarget(s.networkChanged)),
        save: (e) => this.save(e),
      };
    }

    // The members of a SettingsView as the page holds them.
    static fromView(view) {
      const v = view || {};
      return {
        net: text(v.network),
        mode: text(v.nodeMode),
        port: v.rpcPort == null ? '' : String(v.rpcPort),
        cookie: text(v.cookiePath),
        url: text(v.customUrl),
        publicUrl: text(v.publicUrl),
        cb: v.allowUnshieldedCoinbase === true,
      };
    }

    mounted() {
      api('settings_get').then((view) => {
        const patch = Component.fromView(view);
        patch.storedNet = patch.net;
        patch.loaded = true;
        this.setState(patch);
      }, (err) => {
        this.setState({ msg: err.message, bad: true });
      });
    }

    // After a change of network the wallet stores its own idea of some values
    // (the unshielded-coinbase option starts off on a new network): the page
    // shows them as stored, over whatever was typed or ticked.
    showStored() {
      return api('settings_get').then((view) => {
        const patch = Component.fromView(view);
        patch.reloaded = true;
        this.setState(patch);
        this.setState({ reloaded: false });
      });
    }

    chooseNetwork(name) {
      const patch = this.typedValues();
      patch.net = name;
      this.setState(patch);
    }

    chooseMode(mode) {
      const patch = this.typedValues();
      patch.mode = mode;
      patch.msg = '';
      patch.bad = false;
      this.setState(patch);
    }

    save(e) {
      e.preventDefault();
      const s = this.state;
      if (s.busy || !s.loaded) return;
      const typed = Object.assign({ port: s.port, cookie: s.cookie, url: s.url, cb: s.cb }, this.typedValues());
      const port = typed.port.trim();
      const cookie = typed.cookie.trim();
      const url = typed.url.trim();
      const mode = this.shownMode();
      const number = portNumber(port);
      if (mode === 'OwnNode' && number === 0) {
        this.setState({ msg: PORT_MESSAGE, bad: true });
        return;
      }
      if (mode === 'Custom' && url === '') {
        this.setState({ msg: URL_MESSAGE, bad: true });
        return;
      }
      this.setState({
        busy: true, msg: 'Connecting…', bad: false,
        mode: mode, port: port, cookie: cookie, url: url, cb: typed.cb,
      });
      const settings = {
        network: this.network(),
        nodeMode: mode,
        rpcPort: number,
        cookiePath: cookie,
        customUrl: url,
        allowUnshieldedCoinbase: typed.cb,
        publicUrl: '',
      };
      api('settings_set', { settings: settings })
        .then(() => {
          if (settings.network === this.state.storedNet) return null;
          this.setState({ storedNet: settings.network, networkChanged: true });
          return this.showStored();
        })
        .then(() => api('node_test'))
        .then((sentence) => {
          this.setState({ busy: false, msg: String(sentence), bad: false });
        }, (err) => {
          this.setState({ busy: false, msg: err.message, bad: true });
        });
    }
  }

  mountDC({ Component: Component });
})();
