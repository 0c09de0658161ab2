// The open list of a drop-down combo box. The host knows only the choice;
// opening, the hot line under the pointer or the arrows, and closing are
// the front end's own, as the platform's list is a window of its own.
import { setAttr, setStyle } from './dom.js';
import { send } from './connection.js';

export let openCombo = null;  // the record of the combo box whose list is open

// The list of a combo box that went away is no longer open.
export function forgetCombo(rec) {
  if (openCombo === rec) openCombo = null;
}

export function fillComboList(rec) {
  const w = rec.w;
  const items = Array.isArray(w.items) ? w.items : [];
  const lineH = rec.lineH || 16;
  const cur = rec.hot ?? w.curSel;
  const top = rec.list.scrollTop;
  rec.list.textContent = '';
  items.forEach((text, i) => {
    const item = document.createElement('div');
    item.className = 'item' + (i === cur ? ' cur' : '');
    item.dataset.index = String(i);
    item.textContent = text;
    item.style.height = item.style.lineHeight = lineH + 'px';
    item.id = `${rec.list.id}-${i}`;
    item.setAttribute('role', 'option');
    item.setAttribute('aria-selected', String(i === cur));
    rec.list.appendChild(item);
  });
  // The list is open, or opens now.
  setAttr(rec.el, 'aria-expanded', 'true');
  setAttr(rec.el, 'aria-activedescendant', cur >= 0 && cur < items.length ? `${rec.list.id}-${cur}` : '');
  // No higher than its lines need; scrolled by whole lines so that the
  // current line is in view.
  const lines = Math.max(1, Math.min(items.length, rec.listLines || 1));
  setStyle(rec.list, 'height', lines * lineH + 'px');
  let first = Math.round(top / lineH);
  if (cur >= 0 && cur < first) first = cur;
  if (cur >= first + lines) first = cur - lines + 1;
  const scroll = () => { rec.list.scrollTop = Math.max(0, Math.min(first, items.length - lines)) * lineH; };
  // A list that is about to open scrolls once it is shown.
  if (rec.list.hidden) queueMicrotask(scroll); else scroll();
}

export function openComboList(rec) {
  closeCombo();
  openCombo = rec;
  rec.hot = rec.w.curSel;
  fillComboList(rec);
  rec.list.hidden = false;
  rec.el.classList.add('open');
  placeComboList(rec);
}

// The open list is a window of its own above the others, as on the
// platform: it is placed in the tab's coordinates, so that the clipping of
// the windows around the combo box does not cut it.
function placeComboList(rec) {
  const r = rec.el.getBoundingClientRect();
  setStyle(rec.list, 'position', 'fixed');
  setStyle(rec.list, 'left', Math.round(r.left) + 'px');
  setStyle(rec.list, 'right', 'auto');
  setStyle(rec.list, 'top', Math.round(r.bottom) + 'px');
  setStyle(rec.list, 'width', Math.round(r.width) + 'px');
}

export function closeCombo() {
  if (!openCombo) return;
  openCombo.el.setAttribute('aria-expanded', 'false');
  openCombo.el.removeAttribute('aria-activedescendant');
  openCombo.list.hidden = true;
  openCombo.el.classList.remove('open');
  openCombo.hot = undefined;
  openCombo = null;
}

export function chooseComboItem(rec, index) {
  closeCombo();
  send({ t: 'choose', hwnd: rec.id, index });
}

// The line under the pointer is the hot one.
export function hoverComboItem(i) {
  if (openCombo.hot === i) return;
  openCombo.hot = i;
  for (const it of openCombo.list.children) it.classList.toggle('cur', Number(it.dataset.index) === i);
}

// A key while the list is open: true when the list took it.
export function comboKey(rec, e) {
  const items = rec.w.items || [];
  if (e.key === 'Escape' || e.key === 'Tab') { closeCombo(); return e.key === 'Escape'; }
  if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    const cur = rec.hot ?? rec.w.curSel;
    rec.hot = Math.max(0, Math.min(items.length - 1, cur + (e.key === 'ArrowDown' ? 1 : -1)));
    fillComboList(rec);
    return true;
  }
  if (e.key === 'Enter' || e.key === ' ') {
    if (rec.hot !== undefined && rec.hot >= 0) chooseComboItem(rec, rec.hot); else closeCombo();
    return true;
  }
  return false;
}
