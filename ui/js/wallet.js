// The open wallet: balances, send, receive, history and key import, with the
// sync status in the sidebar. Everything shown arrives ready to display; the
// page polls the overview every two seconds and computes nothing of value.
'use strict';
(function () {
  const POLL_MS = 2000;
  const LOCKED = 'The wallet is locked.';
  const TROUBLE = ['offline', 'unreachable', 'busy', 'Wrong', 'problem'];
  const REGTEST_BADGE = 'Regtest · Sapling, no Orchard yet';
  const CLIPBOARD_FAILED = 'Could not reach the clipboard. Select the address and copy it.';

  const TABS = [
    { id: 'tab-overview', label: 'Overview', screen: 'overview' },
    { id: 'tab-send', label: 'Send', screen: 'send' },
    { id: 'tab-receive', label: 'Receive', screen: 'receive' },
    { id: 'tab-history', label: 'History', screen: 'history' },
    { id: 'tab-import', label: 'Import key', screen: 'import' },
    { id: 'tab-settings', label: 'Settings', screen: 'settings' },
  ];

  const TITLES = { overview: 'Overview', send: 'Send VLN', receive: 'Receive VLN', history: 'History', import: 'Import key' };

  // What a confirmation shows and where it came from, by its kind.
  const KINDS = {
    send: {
      title: 'Send VLN', tab: 'send', origin: 'send', heading: 'Confirm send', lead: '',
      toLabel: 'TO', totalLabel: 'Total leaving wallet', button: 'Confirm and send',
    },
    sweep: {
      title: 'Import key', tab: 'import', origin: 'import', heading: 'Confirm sweep of imported key',
      lead: 'This moves only the imported key’s spendable coins to your own address below, which your recovery phrase backs up. Mined coins that must be shielded first are not included; use Shield for those.',
      toLabel: 'TO YOUR ADDRESS', totalLabel: 'Total from inputs', button: 'Confirm and sweep',
    },
    ishield: {
      title: 'Import key', tab: 'import', origin: 'import', heading: 'Confirm shielding of imported key',
      lead: 'This moves only the imported key’s coins, mined ones included, into your own shielded (Sapling) address below. Signing builds a zero-knowledge proof; the first time, the wallet may download and check the Sapling parameters (about 50 MB).',
      toLabel: 'TO YOUR ADDRESS', totalLabel: 'Total from inputs', button: 'Confirm and shield',
    },
    shield: {
      title: 'Shield funds', tab: 'overview', origin: 'overview', heading: 'Confirm shielding',
      lead: 'This moves your mature mined coins and spendable transparent coins into your own shielded (Sapling) address below. Signing builds a zero-knowledge proof; the first time, the wallet may first download and check the Sapling parameters, which can take a while.',
      toLabel: 'TO YOUR ADDRESS', totalLabel: 'Total from inputs', button: 'Confirm and shield',
    },
  };

  const SHIELDED_PRIVACY = 'Paying from your Sapling balance hides the sender and amount. To a Sapling address the receiver is hidden too; to a transparent address the receiver and amount are public. Signing builds a proof and can take a while the first time.';
  const TRANSPARENT_PRIVACY = 'Paying from your transparent balance: the sender and amount are public on chain. Sending to a Sapling address hides the receiver.';

  function text(value) {
    return value == null ? '' : String(value);
  }

  function list(value) {
    return Array.isArray(value) ? value : [];
  }

  function dotColour(ov) {
    if (!ov || !ov.sync) return '#8C8C8C';
    if (ov.sync.ok === true) return ACCENT;
    const label = text(ov.sync.label);
    return TROUBLE.some((word) => label.indexOf(word) >= 0) ? '#E8543A' : '#8C8C8C';
  }

  function whenLine(row) {
    if (row.height == null) return 'Unconfirmed';
    const parts = [];
    if (row.time != null) {
      parts.push(new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' })
        .format(new Date(Number(row.time) * 1000)));
    }
    const n = Number(row.confirmations);
    parts.push(n + (n === 1 ? ' confirmation' : ' confirmations'));
    return parts.join(' · ');
  }

  // The row icons are drawn, not set in type: the interface's fonts hold the
  // arrows up and down but neither the diamond nor the circling arrow.
  const ICONS = {
    coinbase: { icon: '◆', path: 'M8 1.8L14.2 8L8 14.2L1.8 8Z', filled: true },
    in: { icon: '↓', path: 'M8 2.5V13M3.5 8.5L8 13L12.5 8.5' },
    self: { icon: '↻', path: 'M13 8A5 5 0 1 1 11.5 4.4M12 1.5V4.8H8.7' },
    out: { icon: '↑', path: 'M8 13.5V3M3.5 7.5L8 3L12.5 7.5' },
  };

  function rowView(row) {
    const incoming = row.dir === 'in' || row.dir === 'coinbase';
    const drawing = Object.prototype.hasOwnProperty.call(ICONS, row.dir) ? ICONS[row.dir] : ICONS.out;
    return {
      icon: drawing.icon,
      iconPath: drawing.path,
      iconFill: drawing.filled ? 'currentColor' : 'none',
      iconColor: incoming ? ACCENT : '#D9D9D9',
      amtColor: incoming ? ACCENT : '#FFFFFF',
      label: text(row.label),
      when: whenLine(row),
      tag: text(row.tag),
      amt: text(row.amt),
    };
  }

  function emptyText(loaded, note) {
    if (!loaded) return 'Loading…';
    return note ? 'No transactions found yet.' : 'No transactions yet.';
  }

  // One dark square per "1" of the module string, as an SVG path.
  function qrDrawing(view) {
    if (!view) return null;
    const size = Number(view.size);
    const modules = text(view.qr);
    if (!(size > 0)) return null;
    let path = '';
    for (let i = 0; i < modules.length; i++) {
      if (modules[i] === '1') path += 'M' + (i % size) + ' ' + Math.floor(i / size) + 'h1v1h-1z';
    }
    return { viewBox: '0 0 ' + size + ' ' + size, path: path };
  }

  // An amount is one line and never breaks: where its box is narrower than
  // the text at its full size, the type is scaled down to fit.
  function fitAmounts() {
    document.querySelectorAll('[data-fit]').forEach((el) => {
      const full = Number(el.getAttribute('data-fit'));
      el.style.fontSize = full + 'px';
      const room = el.clientWidth;
      const needed = el.scrollWidth;
      if (room > 0 && needed > room) el.style.fontSize = Math.floor(full * room / needed * 10) / 10 + 'px';
    });
  }

  function fieldValue(id) {
    const el = document.getElementById(id);
    return el ? el.value : '';
  }

  function copyText(value) {
    if (navigator.clipboard && typeof navigator.clipboard.writeText === 'function') {
      return navigator.clipboard.writeText(value).catch(() => copyBySelection(value));
    }
    return copyBySelection(value);
  }

  function copyBySelection(value) {
    const area = document.createElement('textarea');
    area.value = value;
    area.setAttribute('readonly', '');
    area.style.position = 'fixed';
    area.style.left = '-9999px';
    document.body.appendChild(area);
    area.select();
    let copied = false;
    try {
      copied = document.execCommand('copy');
    } catch (_) {
      copied = false;
    }
    area.remove();
    return copied ? Promise.resolve() : Promise.reject(new Error('copy refused'));
  }

  class Component extends DCLogic {
    constructor(props, host) {
      super(props, host);
      this.state = {
        screen: 'overview', ov: null, ovErr: '', actErr: '', notice: '',
        busy: false, rescanning: false, locking: false,
        history: null, historyNote: '', source: 'transparent',
        formTo: '', formAmt: '', sendErr: '', importErr: '', recvErr: '', saplingErr: '',
        preview: null, confirmKind: '', imported: '', importedKey: '', txid: '',
        recv: null, sapling: null, copied: false, working: '',
      };
      // The preview call in flight, if any: its answer is used only while it
      // is still this object, that is while the user stays where it started.
      this.flight = null;
    }

    setState(patch) {
      super.setState(patch);
      fitAmounts();
    }

    mounted() {
      fitAmounts();
      window.addEventListener('resize', fitAmounts);
      if (document.fonts) document.fonts.ready.then(fitAmounts);
      this.refresh();
      setInterval(() => {
        if (!this.state.busy) this.refresh();
      }, POLL_MS);
    }

    refresh() {
      api('wallet_overview').then((ov) => {
        this.setState({ ov: ov, ovErr: '' });
      }, (err) => {
        if (err.message === LOCKED) go('index.html');
        else this.setState({ ovErr: err.message });
      });
      if (this.state.screen === 'history') this.loadHistory();
    }

    loadHistory() {
      api('wallet_history').then((view) => {
        const v = view || {};
        this.setState({ history: list(v.rows), historyNote: text(v.note) });
      }, (err) => {
        this.setState({ actErr: err.message });
      });
    }

    // Drops a pending preview on the wallet's side; the outcome does not matter.
    cancelPending() {
      const preview = this.state.preview;
      if (preview && preview.id) api('send_cancel', { id: preview.id }).catch(() => {});
    }

    show(screen) {
      this.cancelPending();
      this.flight = null;
      this.setState({
        actErr: '', preview: null, confirmKind: '', imported: '',
        sendErr: '', importErr: '', txid: '', screen: screen, working: '',
      });
      if (screen === 'receive' && !this.state.recv) this.fetchAddresses(false);
      if (screen === 'history') this.loadHistory();
    }

    openTab(tab) {
      if (tab.screen === 'settings') {
        this.cancelPending();
        const flight = this.flight;
        this.flight = null;
        this.setState({ preview: null, working: flight ? 'settings' : '' });
        // A preview still on its way is cancelled when it lands, and only
        // then is the page left: the wallet would otherwise keep it.
        if (flight) flight.done.then(() => go('settings.html?from=wallet'));
        else go('settings.html?from=wallet');
        return;
      }
      this.show(tab.screen);
    }

    rescan() {
      if (this.state.rescanning) return;
      this.setState({ rescanning: true, actErr: '' });
      api('wallet_rescan').then((sentence) => {
        this.setState({ rescanning: false, notice: text(sentence) });
        this.refresh();
      }, (err) => {
        this.setState({ rescanning: false, notice: '', actErr: err.message });
      });
    }

    lock() {
      if (this.state.locking) return;
      this.cancelPending();
      this.flight = null;
      this.setState({ locking: true, preview: null });
      api('lock_wallet').then(() => go('index.html'), () => go('index.html'));
    }

    setSource(source) {
      this.setState({ source: source, sendErr: '' });
    }

    review(max) {
      if (this.state.busy) return;
      const to = fieldValue('to').trim();
      const amount = fieldValue('amt').trim();
      const memo = fieldValue('memo');
      if (to === '') {
        this.setState({ sendErr: 'Enter an address to send to.' });
        return;
      }
      if (!max && amount === '') {
        this.setState({ sendErr: 'Enter an amount.' });
        return;
      }
      const req = {
        to: to,
        amount: max ? null : amount,
        max: max,
        memo: memo === '' ? null : memo,
        fromShielded: this.state.source === 'shielded',
      };
      this.askPreview({
        control: max ? 'max' : 'review', kind: 'send', errKey: 'sendErr',
        start: { formTo: to, formAmt: max ? '' : amount },
        call: () => api('send_preview', { req: req }),
      });
    }

    shield() {
      if (this.state.busy) return;
      this.askPreview({ control: 'shield', kind: 'shield', errKey: 'actErr', call: () => api('shield_preview') });
    }

    // Asks for a preview and opens its confirmation. An answer that lands
    // after the user moved on is not shown: a preview is cancelled at once.
    askPreview({ control, kind, errKey, start = {}, imported = '', call }) {
      const flight = {};
      this.flight = flight;
      this.setState(Object.assign({ busy: true, working: control, [errKey]: '' }, start));
      flight.done = call().then((preview) => {
        if (this.flight !== flight) {
          this.setState({ busy: false });
          return preview && preview.id ? api('send_cancel', { id: preview.id }).catch(() => {}) : null;
        }
        this.flight = null;
        this.setState({ busy: false, working: '', preview: preview, confirmKind: kind, imported: imported, screen: 'confirm' });
        return null;
      }, (err) => {
        if (this.flight !== flight) {
          this.setState({ busy: false });
          return;
        }
        this.flight = null;
        this.setState({ busy: false, working: '', [errKey]: err.message });
      });
    }

    importKey() {
      if (this.state.busy) return;
      let wif = takeField('wif');
      if (wif.trim() === '') {
        wif = '';
        this.setState({ importErr: 'Paste a private key first.' });
        return;
      }
      this.setState({ busy: true, importErr: '' });
      api('import_key', { wif: wif }).then((address) => {
        this.setState({ busy: false, importedKey: text(address) });
        this.refresh();
      }, (err) => {
        this.setState({ busy: false, importErr: err.message });
      });
      wif = '';
    }

    importPreview(kind) {
      const from = this.state.importedKey;
      if (this.state.busy || !from) return;
      this.askPreview({
        control: kind === 'sweep' ? 'isweep' : 'ishield', kind: kind, errKey: 'importErr', imported: from,
        call: () => api(kind === 'sweep' ? 'import_sweep_preview' : 'import_shield_preview', { from: from }),
      });
    }

    confirmPreview() {
      const preview = this.state.preview;
      if (this.state.busy || !preview) return;
      const kind = this.state.confirmKind;
      this.setState({ busy: true, working: 'confirm', sendErr: '' });
      api('send_confirm', { id: preview.id }).then((txid) => {
        this.setState({ busy: false, working: '', preview: null, screen: 'sent', txid: text(txid), formTo: '', formAmt: '' });
        this.refresh();
      }, (err) => {
        // The preview is used up either way, and a failed broadcast may still
        // have reached the network: never offer it again.
        const patch = { busy: false, working: '', preview: null };
        if (kind === 'sweep' || kind === 'ishield') {
          patch.screen = 'import';
          patch.importErr = err.message;
        } else if (kind === 'shield') {
          patch.screen = 'overview';
          patch.actErr = err.message;
        } else {
          patch.screen = 'send';
          patch.sendErr = err.message;
        }
        this.setState(patch);
      });
    }

    cancelConfirmation() {
      const kind = KINDS[this.state.confirmKind] || KINDS.send;
      this.show(kind.origin);
    }

    fetchAddresses(fresh) {
      api('receive_shielded_address').then((view) => {
        this.setState({ sapling: view, saplingErr: '' });
      }, (err) => {
        this.setState({ sapling: null, saplingErr: err.message });
      });
      this.setState({ busy: true, recvErr: '', copied: false });
      api(fresh ? 'receive_new_address' : 'receive_address').then((view) => {
        this.setState({ busy: false, recv: view });
      }, (err) => {
        this.setState({ busy: false, recvErr: err.message });
      });
    }

    newShielded() {
      if (this.state.busy) return;
      this.setState({ busy: true, recvErr: '' });
      api('receive_new_shielded_address').then((view) => {
        this.setState({ busy: false, sapling: view, saplingErr: '' });
      }, (err) => {
        this.setState({ busy: false, recvErr: err.message });
      });
    }

    copyAddress() {
      const recv = this.state.recv;
      if (!recv || !recv.addr) return;
      copyText(text(recv.addr)).then(() => {
        this.setState({ copied: true });
      }, () => {
        this.setState({ copied: false, recvErr: CLIPBOARD_FAILED });
      });
    }

    confirmVals() {
      const s = this.state;
      const p = s.preview;
      const kind = KINDS[s.confirmKind] || KINDS.send;
      if (!p) return null;
      const rows = [
        { label: 'Amount', value: text(p.amount) },
        { label: 'Network fee', value: text(p.fee) },
        { label: kind.totalLabel, value: text(p.total), color: '#FFFFFF', weight: '500', ruleAfter: true },
        { label: 'Change back to you', value: text(p.change) },
        { label: 'Transparent inputs spent', value: text(p.inputs) },
      ];
      if (text(p.notes) !== '' && text(p.notes) !== '0') rows.push({ label: 'Shielded notes spent', value: text(p.notes) });
      if (text(p.memo) !== '') rows.push({ label: 'Memo (encrypted to the receiver)', value: text(p.memo) });
      if (text(p.dust) !== '') {
        rows.push({ label: 'Change too small to keep, added to fee', value: text(p.dust), color: '#E8A090', labelColor: '#E8A090' });
      }
      return {
        heading: kind.heading,
        lead: kind.lead,
        imported: s.confirmKind === 'sweep' || s.confirmKind === 'ishield' ? s.imported : '',
        toLabel: kind.toLabel,
        button: kind.button,
        rows: rows.map((r) => ({
          label: r.label,
          value: r.value,
          color: r.color || '#D9D9D9',
          labelColor: r.labelColor || '#A6A6A6',
          weight: r.weight || '400',
          ruleAfter: r.ruleAfter === true,
        })),
      };
    }

    // The transaction rows that end the overview and the history screens.
    rowsVals(activity, history) {
      const s = this.state;
      if (s.screen === 'overview') {
        return {
          id: 'activity', emptyId: 'activity-empty', list: activity.map(rowView),
          empty: activity.length ? '' : emptyText(s.ov !== null, s.ov ? text(s.ov.scanNote) : ''),
        };
      }
      if (s.screen === 'history') {
        return {
          id: 'history', emptyId: 'history-empty', list: history.map(rowView),
          empty: history.length ? '' : emptyText(s.history !== null, s.historyNote),
        };
      }
      return null;
    }

    renderVals() {
      const s = this.state;
      const ov = s.ov;
      const kind = KINDS[s.confirmKind] || KINDS.send;
      const onConfirm = s.screen === 'confirm' || s.screen === 'sent';
      const currentTab = onConfirm ? kind.tab : s.screen;
      const shielded = s.source === 'shielded';
      const is = {};
      is[s.screen] = true;
      let available = '';
      if (ov) available = shielded ? text(ov.shielded) + ' shielded spendable' : text(ov.spendable) + ' transparent spendable';
      const activity = ov ? list(ov.activity) : [];
      const history = s.history ? s.history : [];
      const recvQr = qrDrawing(s.recv);
      return {
        is: is,
        title: onConfirm ? kind.title : (TITLES[s.screen] || ''),
        badge: ov && ov.network === 'Regtest' ? REGTEST_BADGE : BADGE,
        notice: s.notice,
        banner: s.actErr || s.ovErr,
        tabs: TABS.map((tab) => {
          const current = tab.screen === currentTab;
          return {
            id: tab.id,
            label: tab.label,
            current: current ? 'page' : null,
            bg: current ? '#2A2A2A' : 'transparent',
            fg: current ? ACCENT : '#D9D9D9',
            working: tab.screen === 'settings' && s.working === 'settings' ? 'true' : null,
            open: () => this.openTab(tab),
          };
        }),
        rescan: () => this.rescan(),
        lock: () => this.lock(),
        rescanning: s.rescanning,
        rescanLabel: s.rescanning ? 'Rescanning…' : 'Rescan',
        locking: s.locking,
        lockLabel: s.locking ? 'Locking…' : 'Lock wallet',
        dot: dotColour(ov),
        syncLabel: ov && ov.sync ? text(ov.sync.label) : 'Connecting…',
        syncDetail: ov && ov.sync ? text(ov.sync.detail) : '',
        busy: s.busy,
        work: {
          review: s.working === 'review' ? 'true' : null,
          max: s.working === 'max' ? 'true' : null,
          shield: s.working === 'shield' ? 'true' : null,
          isweep: s.working === 'isweep' ? 'true' : null,
          ishield: s.working === 'ishield' ? 'true' : null,
          confirm: s.working === 'confirm' ? 'true' : null,
          settings: s.working === 'settings' ? 'true' : null,
        },
        primaryBg: s.busy ? '#3A3A3A' : ACCENT,
        primaryFg: s.busy ? '#8C8C8C' : '#1A1A1A',

        scanNote: ov ? text(ov.scanNote) : '',
        total: ov ? text(ov.total) : '—',
        spendableLine: ov ? text(ov.spendable) + ' spendable now' : '',
        shieldedValue: ov ? text(ov.shielded) : '—',
        shieldedNote: ov ? text(ov.shieldedNote) : '',
        transparentValue: ov ? text(ov.transparent) : '—',
        sub: ov ? list(ov.sub).map((part) => ({ label: text(part.label), value: text(part.value) })) : [],
        shieldDisabled: !ov || ov.shieldable !== true || s.busy,
        openSend: () => this.show('send'),
        openReceive: () => this.show('receive'),
        shield: () => this.shield(),

        src: {
          transparentPressed: shielded ? 'false' : 'true',
          transparentBg: shielded ? 'transparent' : ACCENT,
          transparentFg: shielded ? '#D9D9D9' : '#1A1A1A',
          shieldedPressed: shielded ? 'true' : 'false',
          shieldedBg: shielded ? ACCENT : 'transparent',
          shieldedFg: shielded ? '#1A1A1A' : '#D9D9D9',
        },
        chooseTransparent: () => this.setSource('transparent'),
        chooseShielded: () => this.setSource('shielded'),
        formTo: s.formTo,
        formAmt: s.formAmt,
        available: available,
        sendErr: s.sendErr,
        privacyTitle: shielded ? 'Shielded' : 'Transparent',
        privacyText: shielded ? SHIELDED_PRIVACY : TRANSPARENT_PRIVACY,
        privacyBorder: shielded ? ACCENT : '#A6A6A6',
        privacyFill: shielded ? ACCENT : 'transparent',
        review: (e) => {
          e.preventDefault();
          this.review(false);
        },
        // The recipient wraps over two lines, but Enter still asks for the review.
        toKey: (e) => {
          if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
            e.preventDefault();
            this.review(false);
          }
        },
        max: () => this.review(true),

        preview: s.preview,
        confirm: this.confirmVals(),
        confirmPreview: () => this.confirmPreview(),
        cancelPreview: () => this.cancelConfirmation(),
        txid: s.txid,
        backToOverview: () => {
          this.show('overview');
          this.refresh();
        },

        recvQr: recvQr,
        noRecvQr: !recvQr,
        recvAddr: s.recv ? text(s.recv.addr) : '',
        noRecvAddr: !(s.recv && s.recv.addr),
        copyLabel: s.copied ? 'Copied' : 'Copy address',
        recvErr: s.recvErr,
        saplingQr: qrDrawing(s.sapling),
        saplingAddr: s.sapling ? text(s.sapling.addr) : '',
        saplingErr: s.saplingErr,
        copy: () => this.copyAddress(),
        newAddress: () => {
          if (!this.state.busy) this.fetchAddresses(true);
        },
        newShielded: () => this.newShielded(),

        historyNote: s.historyNote,
        rows: this.rowsVals(activity, history),

        importErr: s.importErr,
        importLabel: s.busy ? 'Checking…' : 'Import and review',
        importedKey: s.importedKey,
        importKey: (e) => {
          e.preventDefault();
          this.importKey();
        },
        importSweep: () => this.importPreview('sweep'),
        importShield: () => this.importPreview('ishield'),
      };
    }
  }

  mountDC({ Component: Component });
})();
