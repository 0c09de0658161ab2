// The windows as the host last sent them, and the record of each window's
// drawing (its element and the parts its kind built). A snapshot replaces
// everything; in a batch of changes a whole window (one with its class,
// "cls") replaces the one held, any other entry holds only the fields that
// changed and is merged into it (its props name by name), and the destroyed
// ones are removed. Windows may share one props object (withPropSets).
// Drawing them is the kinds' business (kinds.js); app.js puts the two
// together.
import { forgetCombo, openCombo } from './combo.js';

export const wins = new Map();    // id -> window as last received
export const recs = new Map();    // id -> { id, el, kind, def, w, parts of its kind... }
export const radars = new Map();  // owner id -> busy overlay element

// The record of the window an element belongs to, or null.
export function recAt(node) {
  const el = node && node.closest ? node.closest('[data-w]') : null;
  return el ? recs.get(Number(el.dataset.w)) : null;
}

// A window with very many children keeps their elements in blocks of at
// most KIDS_BLOCK, in their order (kinds.js, putChild): a block is a plain
// element of no size at the parent's corner, so its children keep the
// parent's coordinates, and drawing one more child lays out again only its
// block, not every child of the parent. The blocks are no windows: they
// carry no role or name, and whatever walks a window's children sees
// through them.
export const KIDS_BLOCK = 256;

export function newBlock() {
  const block = document.createElement('div');
  block.className = 'kids-block';
  block.velkBlock = true;
  return block;
}

// The elements of the windows drawn as children of element el, in order.
export function* childEls(el) {
  for (const child of el.children) {
    if (child.velkWin) yield child;
    else if (child.velkBlock) for (const k of child.children) if (k.velkWin) yield k;
  }
}

// The records of the windows drawn as children of a record's element.
export function* childRecs(rec) {
  for (const child of childEls(rec.el)) yield child.velkWin;
}

// Before a snapshot: nothing is left of the windows before it.
export function clear() {
  for (const rec of recs.values()) rec.el.remove();
  recs.clear();
  wins.clear();
  for (const r of radars.values()) r.remove();
  radars.clear();
  forgetCombo(openCombo);
}

// The windows of a message with their property lists in place: a list that
// several whole windows of the message hold comes once, in the message's
// `propSets`, and each of them names it by its index (`propSet`). Those
// windows then hold one object together, frozen: nothing may change it in
// place (a window's props are replaced, never written into). A reference to
// no list of the table leaves the window without props. The reference stays
// beside the props: deleting a field turns an object into a slow dictionary
// one in Chromium (100,000 windows: 101 MB of heap instead of 32, and 150 ms
// instead of 27), and nothing reads it.
export function withPropSets(list, sets) {
  if (!Array.isArray(sets) || !Array.isArray(list)) return list;
  for (const p of sets) if (p && typeof p === 'object') Object.freeze(p);
  for (const w of list) {
    if (!w || w.propSet === undefined) continue;
    const p = Number.isInteger(w.propSet) ? sets[w.propSet] : undefined;
    if (p && typeof p === 'object') w.props = p;
  }
  return list;
}

// Only the place of a window changed in an entry of these fields, when its
// size stayed (a kind may draw by its size: a scroll bar's arrows).
const isPlaceField = (k) => k === 'id' || k === 'rect' || k === 'z';
const sameSize = (a, b) => Array.isArray(a) && Array.isArray(b) && a[2] - a[0] === b[2] - b[0] && a[3] - a[1] === b[3] - b[1];

// Takes a batch in: returns the ids of the windows that came in it. With
// `moved`, the ids of those of them whose every entry in the batch changed
// only their place (rect at the same size, z) go into it too.
export function receive(changed, destroyed, moved) {
  const touched = new Set();
  for (const w of changed) {
    if (!w || typeof w.id !== 'number') continue;
    const held = wins.get(w.id);
    if (w.cls === undefined) {
      // The changed fields only, of a window that came whole before. A new
      // object: the drawing compares it with the one it drew last.
      if (!held) continue;
      const merged = Object.assign({}, held, w);
      if (w.props) merged.props = Object.assign({}, held.props, w.props);
      wins.set(w.id, merged);
      if (moved) {
        if (!Object.keys(w).every(isPlaceField) || !sameSize(held.rect, merged.rect)) moved.delete(w.id);
        else if (!touched.has(w.id)) moved.add(w.id);
      }
    } else {
      wins.set(w.id, w);
      if (moved) moved.delete(w.id);
    }
    touched.add(w.id);
  }
  for (const id of destroyed) {
    const rec = recs.get(id);
    if (rec) rec.el.remove();
    recs.delete(id);
    wins.delete(id);
    const r = radars.get(id);
    if (r) { r.remove(); radars.delete(id); }
    forgetCombo(rec);
  }
  return touched;
}
