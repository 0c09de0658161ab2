// Accessibility: what a screen reader gets. Each kind of window has its
// role and states, set as it is drawn (the role functions, called through
// the table of kinds.js). Names that come from other windows (the label
// left of a field, the heading above a radio group, a dialog's title line)
// and the radio groups are worked out once per batch of changes, when all
// its windows are known (the name functions, called from renderNames).
import { WS_GROUP } from './constants.js';
import { setAttr, stripMnemonic } from './dom.js';
import { wins, recs } from './model.js';
import { kindOf, isLater, drawNow } from './kinds.js';

let namesQueued = false;
let allNames = false;      // every drawn window's names are to be worked out
const namesOf = new Set();  // else only those of these records (windows drawn after their batch)
let sorted = null;          // the windows by parent, sorted, while the windows stay as they are
const radioGroups = new Map();  // first window of a group -> its radiogroup element
const IDEOGRAPH = '\u3400-\u9fff\uf900-\ufaff';
const SPACED_IDEOGRAPHS = new RegExp(`([${IDEOGRAPH}])\\s+(?=[${IDEOGRAPH}])`, 'g');

// A window's text as it is read out: without the mnemonic mark and the
// blanks that only space out Chinese characters ("确  定"); a label also
// without its closing colon.
function spokenText(text, label) {
  let s = stripMnemonic(String(text || '')).replace(/\s+/g, ' ').trim().replace(SPACED_IDEOGRAPHS, '$1');
  if (label) s = s.replace(/\s*[：:]$/, '');
  return s;
}

const disabled = (w) => (w.enabled ? '' : 'true');

// ---- roles and states ----------------------------------------------------------

// A button that shows only an image is named by its "label" property.
export function roleButton(rec, w) {
  setAttr(rec.el, 'role', 'button');
  setAttr(rec.el, 'aria-label', spokenText(w.text) || spokenText((w.props || {}).label));
  setAttr(rec.el, 'aria-disabled', disabled(w));
}

export function roleCheckBox(rec, w) {
  setAttr(rec.el, 'role', 'checkbox');
  setAttr(rec.el, 'aria-checked', w.check === 2 ? 'mixed' : w.check === 1 ? 'true' : 'false');
  setAttr(rec.el, 'aria-label', spokenText(w.text));
  setAttr(rec.el, 'aria-disabled', disabled(w));
}

export function roleRadio(rec, w) {
  setAttr(rec.el, 'role', 'radio');
  setAttr(rec.el, 'aria-checked', w.check === 1 ? 'true' : 'false');
  setAttr(rec.el, 'aria-label', spokenText(w.text));
  setAttr(rec.el, 'aria-disabled', disabled(w));
}

export function roleGroupBox(rec, w) {
  setAttr(rec.el, 'role', 'group');
  setAttr(rec.el, 'aria-label', spokenText(w.text));
}

export function roleDialog(rec, w) {
  const props = w.props || {};
  setAttr(rec.el, 'role', props.msgbox ? 'alertdialog' : w.parent ? 'group' : 'dialog');
}

export function roleIpAddress(rec, w) {
  setAttr(rec.el, 'role', 'group');
  setAttr(rec.el, 'aria-disabled', disabled(w));
}

export function roleCombo(rec, w) {
  const el = rec.el;
  setAttr(el, 'role', 'combobox');
  setAttr(el, 'aria-haspopup', 'listbox');
  setAttr(el, 'aria-controls', rec.list.id);
  setAttr(el, 'aria-expanded', rec.list.hidden ? 'false' : 'true');
  setAttr(el, 'aria-disabled', disabled(w));
}

// ---- names from other windows ------------------------------------------------------

// The names are worked out once the batch being drawn is complete: of
// every drawn window, or with `rec` only of that one (a window drawn after
// its batch: the names of the others do not change by it).
export function queueNames(rec) {
  if (rec) namesOf.add(rec);
  else allNames = true;
  if (!namesQueued) {
    namesQueued = true;
    queueMicrotask(renderNames);
  }
}

const isLabel = (o) => o.cls === 'STATIC' && o.visible && !(o.props && o.props.picture) && spokenText(o.text, true) !== '';

// The label of a field: the nearest window to its left on its row (one
// that lies mostly left of it: a label's box may reach under the field),
// when that is a static with text.
function labelOf(w, height, siblings) {
  const [l, t] = w.rect;
  const mid = t + height / 2;
  let best = null;
  for (const o of siblings) {
    if (o === w || !o.visible) continue;
    const [ol, ot, or, ob] = o.rect;
    if (ol >= l || or - l > (or - ol) / 2 || ot > mid || ob < mid) continue;
    if (!best || or > best.rect[2]) best = o;
  }
  return best && isLabel(best) ? spokenText(best.text, true) : '';
}

// The heading of a group: the nearest window above its first member that
// shares some of its width, when that is a static with text.
function headingOf(w, siblings) {
  const [l, t, r] = w.rect;
  let best = null;
  for (const o of siblings) {
    if (o === w || !o.visible) continue;
    const [ol, , or, ob] = o.rect;
    if (ob > t || or <= l || ol >= r) continue;
    if (!best || ob > best.rect[3]) best = o;
  }
  return best && isLabel(best) ? spokenText(best.text, true) : '';
}

// The height of a window's row: a combo box's field, not its list.
function rowHeight(rec) {
  const w = rec.w;
  return rec.kind === 'combo' ? (parseFloat(rec.el.style.height) || w.rect[3] - w.rect[1]) : w.rect[3] - w.rect[1];
}

// The host changed windows: the windows by parent are gathered anew.
export function windowsChanged() {
  sorted = null;
}

// Every parent's children, in z-order (byParent), and per list of
// siblings the control ids of which one is checked (checkedIds).
function windowsByParent() {
  if (sorted) return sorted;
  const byParent = new Map();
  for (const w of wins.values()) {
    const list = byParent.get(w.parent);
    if (list) list.push(w); else byParent.set(w.parent, [w]);
  }
  for (const list of byParent.values()) list.sort((a, b) => (a.z - b.z) || (a.id - b.id));
  sorted = { byParent, checkedIds: new Map() };
  return sorted;
}

// Each window's name, from the windows beside it: every window of the
// same parent (siblings, in z-order), every parent's children (byParent),
// and the radio groups already gathered in this pass (groupsSeen).
function renderNames() {
  namesQueued = false;
  const all = allNames;
  allNames = false;
  const some = all ? [] : [...namesOf];
  namesOf.clear();
  const { byParent, checkedIds } = windowsByParent();
  const groupsSeen = new Set();
  for (const rec of all ? recs.values() : some) {
    const w = rec.w;
    if (!w || recs.get(rec.id) !== rec) continue;
    const siblings = byParent.get(w.parent) || [];
    if (rec.def.name) rec.def.name(rec, w, { siblings, byParent, groupsSeen, checkedIds });
  }
  if (!all) return;
  for (const [key, el] of radioGroups) {
    if (!groupsSeen.has(key)) { el.remove(); radioGroups.delete(key); }
  }
}

// An edit field is named by the label beside it.
export function nameEdit(rec, w, { siblings }) {
  setAttr(rec.input, 'aria-label', labelOf(w, rowHeight(rec), siblings));
}

// So is an IP address control or a combo box, as a whole.
export function nameByLabel(rec, w, { siblings }) {
  setAttr(rec.el, 'aria-label', labelOf(w, rowHeight(rec), siblings));
}

// "IP 地址 第1段": the control's label and the field's place.
export function nameIpField(rec, w, { siblings, byParent }) {
  const ip = wins.get(w.parent);
  const label = ip ? labelOf(ip, ip.rect[3] - ip.rect[1], byParent.get(ip.parent) || []) : '';
  const fields = siblings.filter((o) => o.cls === 'SysIPAddressField').sort((a, b) => a.rect[0] - b.rect[0]);
  setAttr(rec.input, 'aria-label', `${label || 'IP 地址'} 第${fields.indexOf(w) + 1}段`);
}

// A button that is ever checked, or one of a set of buttons with one
// control id of which one is checked, is a toggle.
export function nameToggle(rec, w, { siblings, checkedIds }) {
  const props = w.props || {};
  if (props.checked === '1') rec.toggle = true;
  const toggle = rec.toggle || checkedIdsOf(siblings, checkedIds).has(w.ctrlId);
  setAttr(rec.el, 'aria-pressed', toggle ? String(props.checked === '1') : '');
}

// The control ids of a list of siblings of which one is checked, found once
// per pass for each list (a long list of buttons asks for every button).
function checkedIdsOf(siblings, memo) {
  let ids = memo.get(siblings);
  if (!ids) {
    ids = new Set();
    for (const o of siblings) if (o.props && o.props.checked === '1') ids.add(o.ctrlId);
    memo.set(siblings, ids);
  }
  return ids;
}

// A radio group runs from a window with the group style (or the first
// window) up to the next one with it; its radio buttons are gathered
// under one radiogroup element, named by the heading above them (those
// that wait to be drawn are drawn for it).
export function nameRadioGroup(rec, w, { siblings, groupsSeen }) {
  const i = siblings.indexOf(w);
  let start = i;
  while (start > 0 && !(siblings[start].style & WS_GROUP)) --start;
  if (groupsSeen.has(siblings[start].id)) return;
  let end = i + 1;
  while (end < siblings.length && !(siblings[end].style & WS_GROUP)) ++end;
  const members = siblings.slice(start, end).filter((o) => {
    const r = isLater(o.id) && kindOf(o) === 'radio' ? drawNow(o.id) : recs.get(o.id);
    return r && r.kind === 'radio';
  });
  const key = siblings[start].id;
  groupsSeen.add(key);
  // Beside its first member: in the parent's element, or in the block of
  // a parent with very many children (model.js) that holds that member.
  const parentEl = recs.get(members[0].id).el.parentNode;
  let group = radioGroups.get(key);
  if (!group || group.parentNode !== parentEl) {
    if (group) group.remove();
    group = document.createElement('div');
    group.className = 'radiogroup';
    group.setAttribute('role', 'radiogroup');
    parentEl.insertBefore(group, recs.get(members[0].id).el);
    radioGroups.set(key, group);
  }
  setAttr(group, 'aria-owns', members.map((o) => 'w' + o.id).join(' '));
  setAttr(group, 'aria-label', headingOf(members[0], siblings));
}

// A dialog is named by its caption, or else by its title line (its
// topmost static with text); a message box is described by its text.
export function nameDialog(rec, w, { byParent }) {
  const children = byParent.get(w.id) || [];
  const statics = children.filter(isLabel).sort((a, b) => (a.rect[1] - b.rect[1]) || (a.rect[0] - b.rect[0]));
  const name = spokenText(w.text) || (!w.parent && statics.length ? spokenText(statics[0].text) : '');
  setAttr(rec.el, 'aria-label', name);
  const props = w.props || {};
  const text = props.msgbox ? statics.filter((o) => spokenText(o.text) !== name && drawNow(o.id)).map((o) => 'w' + o.id).join(' ') : '';
  setAttr(rec.el, 'aria-describedby', text);
}
