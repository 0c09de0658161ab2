// The page's own elements and the small helpers every other module draws
// with: each touches the DOM only when a value really changes, so that a
// window sent again unchanged costs no layout.

export const desk = document.getElementById('desk');
export const statusBox = document.getElementById('status');
export const toastBox = document.getElementById('toast');

export function setClass(el, name, on) {
  if (el.classList.contains(name) !== !!on) el.classList.toggle(name, !!on);
}

export function setStyle(el, prop, value) {
  if (el.style[prop] !== value) el.style[prop] = value;
}

// Text that is set again unchanged is left as it is: a new text node would
// have the browser lay the window out again.
export function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}

// An attribute; an empty, null or undefined value removes it.
export function setAttr(el, name, value) {
  if (value === null || value === undefined || value === '') {
    if (el.hasAttribute(name)) el.removeAttribute(name);
  } else if (el.getAttribute(name) !== String(value)) {
    el.setAttribute(name, String(value));
  }
}

// The address of an image reference "<module>/<id>" (docs/PROTOCOL.md).
export function imageUrl(ref) {
  return '/res/' + ref.split('/').map(encodeURIComponent).join('/') + '.png';
}

// "&Save" is drawn "Save"; "&&" is one "&".
export function stripMnemonic(text) {
  return text.replace(/&(&?)/g, (m, amp) => amp);
}

// A colour of the host's ("#rrggbb"), or '' for anything else.
export function cssColour(v) {
  return typeof v === 'string' && /^#[0-9a-fA-F]{6}$/.test(v) ? v : '';
}
