// The template runtime. A page's markup lives in <template id="dc">; its
// Component (a DCLogic) supplies the values for the template's {{holes}}, and
// every setState builds the markup afresh into the <x-dc> element. Typed text,
// the caret, the focus and scroll positions survive each rebuild, and so does
// a click: a rebuild waits while a press inside the page lasts.
'use strict';
(function () {
  const WHOLE_HOLE = /^\s*\{\{([^}]+)\}\}\s*$/;
  const HOLES = /\{\{([^}]+)\}\}/g;
  const SKIPPED_ATTRIBUTES = ['hint-placeholder-count', 'hint-placeholder-val'];
  const own = Object.prototype.hasOwnProperty;

  class DCLogic {
    constructor(props, host) {
      this.props = props || {};
      this.state = {};
      this.host = host;
    }

    setState(patch) {
      const changes = typeof patch === 'function' ? patch(this.state) : patch;
      if (changes) {
        Object.keys(changes).forEach((key) => { this.state[key] = changes[key]; });
      }
      this.host.render();
    }

    renderVals() {
      return {};
    }

    mounted() {}
  }

  function lookup(rawPath, scope, vals) {
    const path = rawPath.trim();
    if (path === 'true') return true;
    if (path === 'false') return false;
    if (path === 'null') return null;
    const names = path.split('.');
    let value;
    if (names[0] in scope) value = scope[names[0]];
    else if (own.call(vals, names[0])) value = vals[names[0]];
    for (let i = 1; i < names.length && value != null; i++) value = value[names[i]];
    return value;
  }

  function asText(value) {
    return value == null ? '' : String(value);
  }

  // The value of a text or attribute: the looked-up value itself when the
  // text is one hole, else the text with every hole filled in.
  function evaluate(text, scope, vals) {
    const whole = WHOLE_HOLE.exec(text);
    if (whole) return lookup(whole[1], scope, vals);
    if (text.indexOf('{{') < 0) return text;
    return text.replace(HOLES, (_, path) => asText(lookup(path, scope, vals)));
  }

  function buildChildren(source, scope, vals, into) {
    const children = source.localName === 'template' && source.content
      ? source.content.childNodes : source.childNodes;
    for (const child of children) buildNode(child, scope, vals, into);
  }

  function buildNode(node, scope, vals, into) {
    if (node.nodeType === Node.TEXT_NODE) {
      into.appendChild(document.createTextNode(asText(evaluate(node.data, scope, vals))));
      return;
    }
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    const name = node.localName;
    if (name === 'sc-for') {
      const list = evaluate(node.getAttribute('list') || '', scope, vals);
      if (!Array.isArray(list)) return;
      const as = node.getAttribute('as') || 'item';
      list.forEach((item, index) => {
        const inner = Object.create(scope);
        inner[as] = item;
        inner[as + 'Index'] = index;
        buildChildren(node, inner, vals, into);
      });
      return;
    }
    if (name === 'sc-if') {
      if (evaluate(node.getAttribute('value') || '', scope, vals)) buildChildren(node, scope, vals, into);
      return;
    }
    const el = document.createElementNS(node.namespaceURI, name);
    let fieldValue;
    let fieldChecked;
    for (const attr of node.attributes) {
      const attrName = attr.name;
      if (SKIPPED_ATTRIBUTES.indexOf(attrName) >= 0) continue;
      const value = evaluate(attr.value, scope, vals);
      if (/^on[a-z]/i.test(attrName)) {
        if (typeof value === 'function') el.addEventListener(attrName.slice(2).toLowerCase(), value);
        continue;
      }
      if (value == null || value === false) continue;
      if (attrName === 'css') {
        el.style.cssText = asText(value);
      } else if (attrName === 'value' && (name === 'input' || name === 'textarea')) {
        fieldValue = asText(value);
      } else if (attrName === 'checked' && name === 'input') {
        fieldChecked = true;
      } else if (attr.namespaceURI) {
        el.setAttributeNS(attr.namespaceURI, attrName, value === true ? '' : asText(value));
      } else {
        el.setAttribute(attrName, value === true ? '' : asText(value));
      }
    }
    if (fieldValue !== undefined) {
      el.value = fieldValue;
      el._dcInit = fieldValue;
    }
    if (fieldChecked !== undefined) {
      el.checked = fieldChecked;
      el._dcInitChecked = fieldChecked;
    }
    buildChildren(node, scope, vals, el);
    into.appendChild(el);
  }

  function isToggle(el) {
    return el.type === 'checkbox' || el.type === 'radio';
  }

  function selectionOf(el) {
    try {
      if (el.selectionStart == null) return null;
      return [el.selectionStart, el.selectionEnd, el.selectionDirection];
    } catch (_) {
      return null;
    }
  }

  // Where an element stands below the mount element: the child indexes.
  function pathTo(mount, el) {
    const path = [];
    for (let at = el; at && at !== mount; at = at.parentNode) {
      if (!at.parentNode) return null;
      path.unshift(Array.prototype.indexOf.call(at.parentNode.children, at));
    }
    return path;
  }

  function atPath(mount, path) {
    let at = mount;
    for (const index of path) {
      at = at.children[index];
      if (!at) return null;
    }
    return at;
  }

  function remember(mount) {
    const active = document.activeElement;
    const focusInside = active && active !== mount && mount.contains(active);
    const memory = {
      focusId: focusInside ? active.id : '',
      focusPath: focusInside && !active.id ? pathTo(mount, active) : null,
      focusTag: focusInside ? active.tagName : '',
      fields: new Map(),
      scrolls: [],
    };
    mount.querySelectorAll('input[id], textarea[id]').forEach((el) => {
      const init = el._dcInit === undefined ? '' : el._dcInit;
      const initChecked = el._dcInitChecked === undefined ? el.defaultChecked : el._dcInitChecked;
      memory.fields.set(el.id, {
        typed: el.value !== init,
        toggled: isToggle(el) && el.checked !== initChecked,
        value: el.value,
        init: init,
        checked: el.checked,
        selection: selectionOf(el),
      });
    });
    mount.querySelectorAll('[id]').forEach((el) => {
      if (el.scrollTop || el.scrollLeft) memory.scrolls.push([el.id, el.scrollTop, el.scrollLeft]);
    });
    return memory;
  }

  function restore(mount, memory) {
    let focused = false;
    memory.fields.forEach((saved, id) => {
      const el = document.getElementById(id);
      if (!el || !mount.contains(el) || el.hasAttribute('data-reset')) return;
      if (saved.toggled) el.checked = saved.checked;
      if (saved.typed) {
        el.value = saved.value;
        el._dcInit = saved.init;
      }
      if (memory.focusId === id) {
        el.focus();
        focused = true;
        if (saved.selection) {
          try { el.setSelectionRange(saved.selection[0], saved.selection[1], saved.selection[2]); } catch (_) { /* no caret */ }
        }
      }
    });
    memory.scrolls.forEach(([id, top, left]) => {
      const el = document.getElementById(id);
      if (el && mount.contains(el)) {
        el.scrollTop = top;
        el.scrollLeft = left;
      }
    });
    if (focused || memory.fields.has(memory.focusId)) return;
    let target = null;
    if (memory.focusId) target = document.getElementById(memory.focusId);
    else if (memory.focusPath) target = atPath(mount, memory.focusPath);
    if (target && mount.contains(target) && target.tagName === memory.focusTag) target.focus();
  }

  function mountDC(opts) {
    const mount = document.querySelector('x-dc');
    const template = document.getElementById('dc');
    if (!mount || !template || template.localName !== 'template') return null;
    let component = null;
    // A click is a press and a release on one element. A rebuild between the
    // two would put a new element under the release, and the click would be
    // lost; so while a press inside the page lasts, a rebuild waits, and the
    // one asked for runs after the release, once its click has been handled.
    let pressed = false;
    let waiting = false;
    const host = {
      render() {
        if (!component) return;
        if (pressed) {
          waiting = true;
          return;
        }
        const memory = remember(mount);
        const fresh = document.createDocumentFragment();
        buildChildren(template, Object.create(null), component.renderVals() || {}, fresh);
        mount.replaceChildren(fresh);
        restore(mount, memory);
      },
    };
    const release = () => {
      if (!pressed) return;
      pressed = false;
      if (!waiting) return;
      waiting = false;
      setTimeout(() => host.render(), 0);
    };
    mount.addEventListener('pointerdown', () => { pressed = true; }, true);
    window.addEventListener('pointerup', release, true);
    window.addEventListener('pointercancel', release, true);
    window.addEventListener('blur', release);
    component = new opts.Component(opts.props, host);
    host.render();
    component.mounted();
    return component;
  }

  window.DCLogic = DCLogic;
  window.mountDC = mountDC;
})();
