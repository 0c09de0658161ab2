// The page's own elements and the small helpers every other module draws
// with: each touches the DOM only when a value really changes, so that a
// window sent again unchanged costs no layout.

export const desk = document.getElementById('desk');
export const statusBox = document.getElementById('status');
export const toastBox = document.getElementById('toast');

export function setClass(el, name, on) {
  if (el.classList.contains(name) !== !!on) el.classList.toggle(name, !!on);
}

// The first styles of a new element are gathered and set at once
// (holdStyles, then putStyles): one text for the browser to read instead of
// a dozen properties set and read back one by one, which is most of the
// time a long list of new windows costs.
const held = new Map();  // element -> { property: value } not yet set
const cssNames = new Map();

export function holdStyles(el) {
  held.set(el, {});
}

export function putStyles() {
  for (const [el, props] of held) {
    let text = '';
    for (const prop in props) {
      const value = props[prop];
      if (value === '') continue;
      let name = cssNames.get(prop);
      if (!name) {
        name = prop.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase());
        cssNames.set(prop, name);
      }
      text += name + ':' + value + ';';
    }
    // A line break or a backslash (a font's face from the host) would be
    // read differently in one text: such styles are set one by one.
    if (/[\n\r\f\\]/.test(text)) for (const prop in props) el.style[prop] = props[prop];
    else if (text) el.style.cssText = text;
  }
  held.clear();
}

export function setStyle(el, prop, value) {
  const props = held.size ? held.get(el) : undefined;
  if (props) props[prop] = value;
  else if (el.style[prop] !== value) el.style[prop] = value;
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
