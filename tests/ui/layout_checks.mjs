// What a person sees go wrong in a page's layout, measured in the page
// itself: text that runs outside its box or is cut off, a word or number
// broken inside itself, a field that hides part of what it holds or of its
// placeholder, a main button that cannot be seen without scrolling, and a
// character that none of the embedded fonts draws.

import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const FONTSOURCE = join(here, '..', '..', 'tools', 'ui_assets', 'node_modules', '@fontsource');

// The code points the staged font files hold: the unicode-range of the Latin
// subset that tools/ui_assets/stage.mjs copies, read from the packages' own
// style sheets: for each family, its [first, last] pairs.
export function fontCoverage() {
  const ranges = [];
  for (const [pkg, weight] of [['chakra-petch', 500], ['ibm-plex-sans', 400], ['jetbrains-mono', 400]]) {
    const css = readFileSync(join(FONTSOURCE, pkg, `${weight}.css`), 'utf8');
    const face = css.slice(css.indexOf(`/* ${pkg}-latin-${weight}-normal */`));
    const found = /unicode-range:\s*([^;]+);/.exec(face);
    if (!found) throw new Error(`no Latin unicode-range in @fontsource/${pkg}/${weight}.css`);
    const own = found[1].split(',').map((part) => {
      const [first, last = first] = part.trim().replace(/^U\+/i, '').split('-');
      return [parseInt(first, 16), parseInt(last, 16)];
    });
    ranges.push(own);
  }
  // A character counts as covered only when every family has it: any of the
  // three may be the one that sets it.
  return ranges;
}

// Runs in the page: the faults found, each one line of text. `main` lists
// the selectors of the elements that must be in sight without scrolling.
export function layoutFaults({ main, coverage }) {
  const faults = [];
  const TOLERANCE = 1.5;
  const viewport = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
  const describe = (el) => {
    const id = el.id ? '#' + el.id : '';
    const cls = el.classList && el.classList.length ? '.' + [...el.classList].join('.') : '';
    return el.localName + id + cls;
  };
  const short = (t) => JSON.stringify(t.length > 48 ? t.slice(0, 45) + '…' : t);
  const shown = (el) => {
    for (let at = el; at && at.nodeType === 1; at = at.parentElement) {
      const cs = getComputedStyle(at);
      if (cs.display === 'none' || cs.visibility === 'hidden') return false;
    }
    return true;
  };
  const blockOf = (el) => {
    let at = el;
    while (at.parentElement && getComputedStyle(at).display.startsWith('inline') && !/^inline-(block|flex|grid)$/.test(getComputedStyle(at).display)) at = at.parentElement;
    return at;
  };
  const paddingBox = (el) => {
    const r = el.getBoundingClientRect();
    const left = r.left + el.clientLeft;
    const top = r.top + el.clientTop;
    return { left, top, right: left + el.clientWidth, bottom: top + el.clientHeight };
  };
  const outside = (r, box, sides) => sides.some((side) => (side === 'left' || side === 'top'
    ? r[side] < box[side] - TOLERANCE : r[side] > box[side] + TOLERANCE));
  // Where a rectangle would be cut: the padding box of each ancestor that
  // clips it, and the window. A box that scrolls vertically lets its content
  // run below it; nothing in these pages scrolls sideways.
  const cutBy = (r, el) => {
    for (let at = el; at && at !== document.documentElement; at = at.parentElement) {
      const cs = getComputedStyle(at);
      const box = paddingBox(at);
      if (cs.overflowX !== 'visible' && outside(r, box, ['left', 'right'])) return describe(at);
      if (cs.overflowY !== 'visible' && !/auto|scroll/.test(cs.overflowY) && outside(r, box, ['top', 'bottom'])) return describe(at);
      if (/auto|scroll/.test(cs.overflowY)) return outside(r, viewport, ['left', 'right']) ? 'the window' : null;
    }
    return outside(r, viewport, ['left', 'right', 'top', 'bottom']) ? 'the window' : null;
  };
  const covered = (cp) => coverage.every((ranges) => ranges.some(([a, b]) => cp >= a && cp <= b));

  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    const content = node.data;
    if (!parent || !content.trim() || !shown(parent) || parent.closest('template, script, style, textarea')) continue;
    const block = blockOf(parent);
    const blockBox = block.getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(node);
    for (const line of range.getClientRects()) {
      if (line.width === 0) continue;
      if (outside(line, blockBox, ['left', 'right'])) faults.push(`${short(content)} runs outside ${describe(block)}`);
      const cut = cutBy(line, parent);
      if (cut) faults.push(`${short(content)} is cut off by ${cut}`);
    }
    for (const ch of content) {
      const cp = ch.codePointAt(0);
      if (!/\s/.test(ch) && !covered(cp)) faults.push(`${short(content)} has "${ch}" (U+${cp.toString(16).toUpperCase()}), which the embedded fonts do not draw`);
    }
    // A line that starts inside a word: the word broke, unless the box is
    // meant to break anywhere (addresses, ids) or the word alone is wider
    // than its box. A number never breaks.
    const blockStyle = getComputedStyle(block);
    if (getComputedStyle(parent).wordBreak === 'break-all' || blockStyle.wordBreak === 'break-all') {
      // Broken anywhere, but still read a good stretch at a time.
      const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
      const perLine = content.trim().length / Math.max(lines, 1);
      if (lines > 1 && perLine < 16) faults.push(`${short(content)} is squeezed to ${Math.floor(perLine)} characters a line in ${describe(block)}`);
      continue;
    }
    let lastTop = null;
    for (let i = 0; i < content.length; i++) {
      if (/\s/.test(content[i])) continue;
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      const rects = range.getClientRects();
      if (!rects.length) continue;
      const top = rects[0].top;
      if (lastTop !== null && top > lastTop + 2 && i > 0 && !/[\s\-‐–—/·]/.test(content[i - 1])) {
        let from = i;
        let to = i;
        while (from > 0 && !/\s/.test(content[from - 1])) from--;
        while (to < content.length && !/\s/.test(content[to])) to++;
        range.setStart(node, from);
        range.setEnd(node, to);
        const wordWidth = [...range.getClientRects()].reduce((sum, r) => sum + r.width, 0);
        const room = block.clientWidth - parseFloat(blockStyle.paddingLeft) - parseFloat(blockStyle.paddingRight);
        const inNumber = /[0-9.,]/.test(content[i - 1]) && /[0-9.,]/.test(content[i]);
        if (inNumber || wordWidth <= room + TOLERANCE) faults.push(`${short(content.slice(from, to))} is broken inside itself in ${describe(block)}`);
      }
      lastTop = top;
    }
  }

  // A placeholder shows whole, clear of anything laid over its field.
  const canvas = document.createElement('canvas').getContext('2d');
  for (const field of document.querySelectorAll('input[placeholder], textarea[placeholder]')) {
    if (!shown(field) || field.value !== '') continue;
    const cs = getComputedStyle(field);
    canvas.font = `${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
    const box = field.getBoundingClientRect();
    const left = box.left + field.clientLeft + parseFloat(cs.paddingLeft);
    const right = box.left + field.clientLeft + field.clientWidth - parseFloat(cs.paddingRight);
    const textRight = left + canvas.measureText(field.placeholder).width;
    if (field.localName === 'input' && textRight > right + TOLERANCE) faults.push(`the placeholder of ${describe(field)} does not fit its field`);
    for (const over of field.parentElement.children) {
      if (over === field || getComputedStyle(over).position !== 'absolute') continue;
      const r = over.getBoundingClientRect();
      if (r.left < Math.min(textRight, right) && r.right > left && r.top < box.bottom && r.bottom > box.top) {
        faults.push(`${describe(over)} lies over the placeholder of ${describe(field)}`);
      }
    }
  }

  // A field shows all it holds: an address typed or pasted in whole is read
  // back whole, without scrolling inside the field.
  for (const field of document.querySelectorAll('input[type=text], textarea')) {
    if (!shown(field) || field.value === '') continue;
    if (field.scrollWidth > field.clientWidth + TOLERANCE || field.scrollHeight > field.clientHeight + TOLERANCE) {
      faults.push(`${describe(field)} does not show all of ${short(field.value)}`);
    }
  }

  // The main buttons are in sight: inside the window and every box that
  // clips them, and not covered.
  for (const selector of main) {
    const el = document.querySelector(selector);
    if (!el || !shown(el)) {
      faults.push(`${selector} is missing`);
      continue;
    }
    const r = el.getBoundingClientRect();
    let hidden = outside(r, viewport, ['left', 'right', 'top', 'bottom']) ? 'the window' : null;
    for (let at = el.parentElement; !hidden && at && at !== document.documentElement; at = at.parentElement) {
      if (getComputedStyle(at).overflowY !== 'visible' && outside(r, paddingBox(at), ['left', 'right', 'top', 'bottom'])) hidden = describe(at);
    }
    if (hidden) {
      faults.push(`${selector} is below the fold (outside ${hidden})`);
      continue;
    }
    const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    if (!hit || !(hit === el || el.contains(hit))) faults.push(`${selector} is covered by ${hit ? describe(hit) : 'nothing drawn'}`);
  }
  return faults;
}
