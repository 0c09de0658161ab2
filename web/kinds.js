// The kinds of windows the front end draws, in one table: each kind builds
// the elements of a new window once (build) and brings them up to the
// window's state whenever the host sends it (draw; a button out of view
// only what is found in it, sketch). Its roles and names
// for assistive technology come from access.js (role, name). A window's
// kind follows from its class and style (kindOf); a window whose style
// changes its kind is built again.
import {
  BS_TYPEMASK, BS_DEFPUSHBUTTON, BS_CHECKBOX, BS_AUTOCHECKBOX, BS_RADIOBUTTON, BS_3STATE, BS_AUTO3STATE,
  BS_GROUPBOX, BS_AUTORADIOBUTTON, BS_OWNERDRAW, SS_TYPEMASK, SS_CENTER, SS_RIGHT, SS_NOPREFIX, SS_CENTERIMAGE,
  ES_ALIGNMASK, ES_CENTER, ES_RIGHT, ES_PASSWORD, ES_READONLY, ES_NUMBER, DT_CENTER, DT_RIGHT, DT_VCENTER,
  DT_BOTTOM, SBS_VERT, WS_BORDER, WS_CHILD, WS_EX_CLIENTEDGE,
} from './constants.js';
import { desk, setClass, setStyle, holdStyles, putStyles, setText, imageUrl, stripMnemonic, cssColour } from './dom.js';
import { applyFont, fontFamily, fontPx, cellPx } from './fonts.js';
import { wins, recs, childRecs, KIDS_BLOCK, newBlock } from './model.js';
import { renderInputValue } from './input.js';
import { fillComboList, closeCombo } from './combo.js';
import * as access from './access.js';

// A child window's place among its siblings as a z-index: the host's
// z-order counts from 0 at the top.
const CHILD_Z_TOP = 5000;

export function kindOf(w) {
  switch (w.cls) {
    case 'VelkFrame': return 'frame';
    case '#32770': return 'dlg';
    case 'BUTTON': {
      const type = w.style & BS_TYPEMASK;
      if (type === BS_OWNERDRAW) return w.props && (w.props['img.normal'] || w.props.kind === 'imagebutton') ? 'imgbtn' : 'push';
      if (type === BS_CHECKBOX || type === BS_AUTOCHECKBOX || type === BS_3STATE || type === BS_AUTO3STATE) return 'check';
      if (type === BS_RADIOBUTTON || type === BS_AUTORADIOBUTTON) return 'radio';
      if (type === BS_GROUPBOX) return 'group';
      return 'push';
    }
    case 'STATIC': return 'static';
    case 'EDIT': return 'edit';
    case 'SysIPAddressField': return 'ipfield';
    case 'SysIPAddress32': return 'ip';
    case 'COMBOBOX': return 'combo';
    case 'SCROLLBAR': return 'scrollbar';
    default: return 'other';
  }
}

// The parts of a window's drawing. Those built with a new window get
// their first styles with the window's own (holdStyles).
let building = false;
const span = (className) => {
  const el = document.createElement('span');
  el.className = className;
  if (building) holdStyles(el);
  return el;
};

// ---- building ---------------------------------------------------------------

function buildLabel(rec) {
  rec.label = span('lbl');
  rec.el.appendChild(rec.label);
}

function buildBoxed(rec) {
  const box = span('box');
  rec.label = span('lbl');
  rec.el.append(box, rec.label);
}

function buildFrame(rec) {
  rec.title = document.createElement('div');
  rec.title.className = 'title';
  rec.product = span('product');
  rec.sep = span('sep');
  rec.sep.textContent = '|';
  rec.page = span('page');
  rec.title.append(rec.product, rec.page);
  rec.title.insertBefore(rec.sep, rec.page);
  rec.title.setAttribute('role', 'heading');
  rec.title.setAttribute('aria-level', '1');
  rec.sep.setAttribute('aria-hidden', 'true');
  rec.el.appendChild(rec.title);
}

function buildImageButton(rec) {
  rec.label = span('cap');
  rec.el.appendChild(rec.label);
}

function buildInput(rec) {
  const input = document.createElement('input');
  input.type = 'text';
  input.autocomplete = 'off';
  input.spellcheck = false;
  input.setAttribute('autocapitalize', 'off');
  input.setAttribute('autocorrect', 'off');
  rec.input = input;
  input.velkRec = rec;
  rec.el.appendChild(input);
}

function buildScrollBar(rec) {
  rec.up = span('sb-arrow up');
  rec.thumb = span('sb-thumb');
  rec.down = span('sb-arrow down');
  rec.el.append(rec.up, rec.thumb, rec.down);
}

function buildCombo(rec) {
  const el = rec.el;
  const field = document.createElement('div');
  field.className = 'field';
  rec.txt = span('txt');
  const arrow = span('arrow');
  arrow.textContent = '▼';
  arrow.setAttribute('aria-hidden', 'true');
  field.append(rec.txt, arrow);
  rec.list = document.createElement('div');
  rec.list.className = 'list';
  rec.list.hidden = true;
  rec.list.id = el.id + '-list';
  rec.list.setAttribute('role', 'listbox');
  el.append(field, rec.list);
}

// ---- drawing -----------------------------------------------------------------

function setTextColour(el, w, props) {
  setStyle(el, 'color', w.enabled ? (cssColour(props.textColor) || cssColour(w.dcColor)) : '');
}

const bordered = (w) => (w.style & WS_BORDER) !== 0 || (w.exStyle & WS_EX_CLIENTEDGE) !== 0;

function drawFrame(rec, w, props) {
  setStyle(rec.title, 'height', (parseInt(props.titleHeight, 10) || 40) + 'px');
  setText(rec.product, props.product || w.text);
}

function drawDialog(rec, w, props) {
  const el = rec.el;
  const bg = props.background;
  setStyle(el, 'backgroundImage', bg ? `url("${imageUrl(bg)}")` : '');
  const type = props.backgroundType;
  setClass(el, 'bg-stretch', !!bg && type === '2');
  setClass(el, 'bg-tile', !!bg && type === '1');
  setClass(el, 'bg-center', !!bg && type === '3');
  setClass(el, 'nobg', !bg);
  const popup = !w.parent;
  setClass(el, 'popup', popup);
  setClass(el, 'msgbox', !!props.msgbox);
  setClass(el, 'warning', props.msgbox === 'warning');
}

function drawPush(rec, w, props) {
  setText(rec.label, stripMnemonic(w.text));
  setClass(rec.el, 'def', w.cls === 'BUTTON' && (w.style & BS_TYPEMASK) === BS_DEFPUSHBUTTON);
  setTextColour(rec.el, w, props);
}

// Check boxes, radio buttons and group boxes.
function drawChecked(rec, w, props) {
  setText(rec.label, stripMnemonic(w.text));
  setClass(rec.el, 'checked', w.check === 1);
  setClass(rec.el, 'indeterminate', w.check === 2);
  setTextColour(rec.el, w, props);
}

// A button out of view: only its caption's text.
function sketchPush(rec, w) {
  setText(rec.label, stripMnemonic(w.text));
}

function sketchImageButton(rec, w, props) {
  setText(rec.label, props.showText === '1' ? stripMnemonic(w.text) : '');
}

function drawImageButton(rec, w, props) {
  const el = rec.el;
  const look = props.look === 'select' || props.look === 'over' ? props.look : 'normal';
  const ref = props['img.' + look] || props['img.normal'] || '';
  setStyle(el, 'backgroundImage', ref ? `url("${imageUrl(ref)}")` : '');
  const [ox, oy] = String(props['image.offset'] || '0,0').split(',').map((v) => parseInt(v, 10) || 0);
  setStyle(el, 'backgroundPosition', `${ox}px ${oy}px`);
  const cap = rec.label;
  sketchImageButton(rec, w, props);
  setStyle(cap, 'color', cssColour(props['caption.color']));
  // The caption's size is a LOGFONT height like every window's font, of
  // its own face or else the button's.
  const size = parseInt(props['caption.size'], 10) || 0;
  const capFace = props['caption.face'] || (w.font && !w.font.deleted ? w.font.face : '');
  setStyle(cap, 'fontSize', size ? fontPx(size, capFace) + 'px' : '');
  setStyle(cap, 'fontWeight', props['caption.bold'] === '1' ? 'bold' : '');
  setStyle(cap, 'fontStyle', props['caption.italic'] === '1' ? 'italic' : '');
  setStyle(cap, 'fontFamily', props['caption.face'] ? fontFamily(props['caption.face']) : '');
  const align = parseInt(props['caption.align'], 10) || 0;
  setStyle(cap, 'justifyContent', align & DT_CENTER ? 'center' : align & DT_RIGHT ? 'flex-end' : 'flex-start');
  setStyle(cap, 'alignItems', align & DT_VCENTER ? 'center' : align & DT_BOTTOM ? 'flex-end' : 'flex-start');
  const inset = String(props['caption.inset'] || '0,0,0,0').split(',').map((v) => parseInt(v, 10) || 0);
  setStyle(cap, 'padding', `${inset[1] || 0}px ${inset[2] || 0}px ${inset[3] || 0}px ${inset[0] || 0}px`);
}

function drawStatic(rec, w, props) {
  const el = rec.el;
  const type = w.style & SS_TYPEMASK;
  const picture = props.picture;
  setClass(el, 'pic', !!picture);
  setClass(el, 'center', type === SS_CENTER);
  setClass(el, 'right', type === SS_RIGHT);
  setClass(el, 'vcenter', (w.style & SS_CENTERIMAGE) !== 0);
  if (picture) {
    if (!rec.img) {
      rec.img = document.createElement('img');
      rec.img.alt = '';
      el.appendChild(rec.img);
    }
    const src = imageUrl(picture);
    if (rec.img.getAttribute('src') !== src) rec.img.setAttribute('src', src);
    setText(rec.label, '');
  } else {
    if (rec.img) { rec.img.remove(); rec.img = null; }
    setText(rec.label, (w.style & SS_NOPREFIX) ? w.text : stripMnemonic(w.text));
  }
  setTextColour(el, w, props);
  if (props.bold === '1') setStyle(el, 'fontWeight', 'bold');
}

// Edit fields and the fields of an IP address control: real <input>s,
// whose text and selection input.js keeps as the host has them.
function drawEdit(rec, w) {
  const el = rec.el;
  const input = rec.input;
  const edit = rec.kind === 'edit';
  setClass(el, 'bordered', edit && bordered(w));
  setClass(el, 'center', edit && (w.style & ES_ALIGNMASK) === ES_CENTER);
  setClass(el, 'right', edit && (w.style & ES_ALIGNMASK) === ES_RIGHT);
  setClass(el, 'readonly', (w.style & ES_READONLY) !== 0);
  const type = (w.style & ES_PASSWORD) ? 'password' : 'text';
  if (input.type !== type) input.type = type;
  input.inputMode = (w.style & ES_NUMBER) || rec.kind === 'ipfield' ? 'numeric' : 'text';
  input.readOnly = (w.style & ES_READONLY) !== 0;
  input.disabled = !w.enabled;
  renderInputValue(rec);
}

function drawIpAddress(rec, w) {
  setClass(rec.el, 'bordered', bordered(w));
  placeIpDots(rec);
}

// The dots between the fields of an IP address control, in the gaps the
// host leaves between them.
export function placeIpDots(rec) {
  if (!rec || rec.kind !== 'ip') return;
  const fields = [];
  for (const cr of childRecs(rec)) if (cr.kind === 'ipfield' && cr.w) fields.push(cr.w);
  fields.sort((a, b) => a.rect[0] - b.rect[0]);
  while (rec.dots.length < Math.max(0, fields.length - 1)) {
    const dot = span('dot');
    dot.textContent = '.';
    dot.setAttribute('aria-hidden', 'true');
    rec.el.appendChild(dot);
    rec.dots.push(dot);
  }
  rec.dots.forEach((dot, i) => {
    if (i + 1 >= fields.length) { dot.hidden = true; return; }
    dot.hidden = false;
    const left = fields[i].rect[2];
    const right = fields[i + 1].rect[0];
    setStyle(dot, 'left', left + 'px');
    setStyle(dot, 'width', Math.max(2, right - left) + 'px');
  });
}

function drawCombo(rec, w) {
  const items = Array.isArray(w.items) ? w.items : [];
  setText(rec.txt, w.curSel >= 0 && w.curSel < items.length ? items[w.curSel] : '');
  // The window layer makes the window as high as its field; the height
  // it was given (from its template) covers the list too, and is told in
  // props.listHeight when the window layer publishes it.
  const fieldH = w.rect[3] - w.rect[1];
  const total = parseInt(w.props && w.props.listHeight, 10) || 0;
  // The rest of that height is the list's, which the platform makes a
  // whole number of lines (at least one), each the font's cell high; here
  // with a pixel above and below, and less the list's frame. Without the
  // height, three lines.
  rec.lineH = (cellPx(w.font) || 12) + 2;
  rec.listLines = total > fieldH ? Math.max(1, Math.floor((total - fieldH - 2) / rec.lineH)) : 3;
  if (!rec.list.hidden) fillComboList(rec);
  if (!w.enabled || !w.visible) closeCombo();
}

// A scroll bar as the host lays it out: an arrow box at each end, as long
// as the bar is thick, and the thumb where the host puts it (none when
// there is nothing to scroll).
function drawScrollBar(rec, w) {
  const vertical = (w.style & SBS_VERT) !== 0;
  const [l, t, r, b] = w.rect;
  const thick = vertical ? r - l : b - t;
  const length = vertical ? b - t : r - l;
  const arrow = Math.max(0, Math.min(thick, Math.floor(length / 2)));
  setClass(rec.el, 'vert', vertical);
  setClass(rec.el, 'horz', !vertical);
  const [start, size] = vertical ? ['top', 'height'] : ['left', 'width'];
  setStyle(rec.up, size, arrow + 'px');
  setStyle(rec.down, size, arrow + 'px');
  const thumb = w.scroll && Array.isArray(w.scroll.thumb) ? w.scroll.thumb : [0, 0];
  const shown = thumb[1] > thumb[0];
  rec.thumb.hidden = !shown;
  setStyle(rec.thumb, start, thumb[0] + 'px');
  setStyle(rec.thumb, size, Math.max(0, thumb[1] - thumb[0]) + 'px');
  setClass(rec.el, 'inactive', !shown);
}

// ---- the table -----------------------------------------------------------------

const KINDS = {
  frame: { build: buildFrame, draw: drawFrame },
  dlg: { draw: drawDialog, role: access.roleDialog, name: access.nameDialog },
  push: { build: buildLabel, draw: drawPush, sketch: sketchPush, role: access.roleButton },
  other: { build: buildLabel, draw: drawPush },
  check: { build: buildBoxed, draw: drawChecked, role: access.roleCheckBox },
  radio: { build: buildBoxed, draw: drawChecked, role: access.roleRadio, name: access.nameRadioGroup },
  group: { build: buildLabel, draw: drawChecked, role: access.roleGroupBox },
  imgbtn: { build: buildImageButton, draw: drawImageButton, sketch: sketchImageButton, role: access.roleButton, name: access.nameToggle },
  static: { build: buildLabel, draw: drawStatic },
  edit: { build: buildInput, draw: drawEdit, name: access.nameEdit },
  ipfield: { build: buildInput, draw: drawEdit, name: access.nameIpField },
  ip: { build: (rec) => { rec.dots = []; }, draw: drawIpAddress, role: access.roleIpAddress, name: access.nameByLabel },
  combo: { build: buildCombo, draw: drawCombo, role: access.roleCombo, name: access.nameByLabel },
  scrollbar: { build: buildScrollBar, draw: drawScrollBar },
};

// The record of a window, built when it is new or its kind changed.
function ensureRec(w) {
  let rec = recs.get(w.id);
  const kind = kindOf(w);
  if (rec && rec.kind !== kind) {
    // The style changed the kind of control: rebuild it, keeping its children.
    const old = rec.el;
    const { order, kids, blocked } = rec;
    rec = null;
    recs.delete(w.id);
    const fresh = newRec(w, kind);
    fresh.order = order;
    fresh.kids = kids;
    fresh.blocked = blocked;
    for (const child of Array.from(old.children)) if (child.velkWin || child.velkBlock) fresh.el.appendChild(child);
    old.replaceWith(fresh.el);
    return fresh;
  }
  if (rec) return rec;
  return newRec(w, kind);
}

function newRec(w, kind) {
  const el = document.createElement('div');
  el.className = 'w ' + kind;
  el.setAttribute('data-w', w.id);
  if (w.ctrlId) el.setAttribute('data-ctrl', w.ctrlId);
  el.setAttribute('tabindex', '-1');
  holdStyles(el);
  const def = KINDS[kind];
  let order;
  if (coming && coming.id === w.id) {
    order = coming.order;
    coming = null;
  } else {
    order = ++arrivals;
  }
  const rec = { id: w.id, el, kind, def, order };
  el.velkWin = rec;
  el.setAttribute('id', 'w' + rec.id);
  if (def.build) {
    building = true;
    try { def.build(rec); } finally { building = false; }
  }
  recs.set(w.id, rec);
  const parentRec = w.parent ? recs.get(w.parent) : null;
  if (parentRec) putChild(parentRec, rec);
  else desk.appendChild(el);
  return rec;
}

// A child window's element goes among its siblings' in the order the
// windows arrived, as if each had been drawn when it came (one drawn later
// goes before those that arrived after it but were drawn first). The
// search starts after the child put in last when that one arrived before
// (the windows drawn later come in order), else from the end. A parent
// with more than KIDS_BLOCK children keeps them in blocks (model.js).
export function putChild(parentRec, rec) {
  const box = parentRec.el;
  const order = rec.order;
  const arrivedLater = (node) => !!node.velkWin && node.velkWin.order > order;
  const inBox = (node) => node.parentNode === box || (!!node.parentNode && node.parentNode.velkBlock && node.parentNode.parentNode === box);
  parentRec.kids = true;
  if (!parentRec.blocked && box.childElementCount >= KIDS_BLOCK) intoBlocks(parentRec);
  let before = null;
  const last = parentRec.lastPut;
  if (last && last !== rec.el && inBox(last) && last.velkWin && last.velkWin.order < order) {
    before = stepKid(box, last, true);
    while (before && !arrivedLater(before)) before = stepKid(box, before, true);
  } else {
    let node = lastKid(box);
    while (node && node !== rec.el && arrivedLater(node)) {
      before = node;
      node = stepKid(box, node, false);
    }
  }
  if (!parentRec.blocked) {
    if (before) box.insertBefore(rec.el, before);
    else if (rec.el.parentNode !== box || box.lastElementChild !== rec.el) box.appendChild(rec.el);
  } else if (!before) {
    let block = box.lastElementChild;
    if (!(block && block.velkBlock && (block.childElementCount < KIDS_BLOCK || block.lastElementChild === rec.el))) {
      block = newBlock();
      box.appendChild(block);
    }
    if (block.lastElementChild !== rec.el) keepFocus(() => block.appendChild(rec.el));
  } else if (before.previousElementSibling !== rec.el) {
    let block = before.parentNode;
    if (rec.el.parentNode === block) rec.el.remove();
    if (block.childElementCount >= KIDS_BLOCK && !before.previousElementSibling) {
      // Before the first of a full block: at the end of the block before it.
      let prev = block.previousElementSibling;
      if (!(prev && prev.velkBlock && prev.childElementCount < KIDS_BLOCK)) {
        prev = newBlock();
        block.before(prev);
      }
      keepFocus(() => prev.appendChild(rec.el));
    } else if (block.childElementCount >= KIDS_BLOCK) {
      // Inside a full block: the children from `before` on go into a block
      // of their own after it.
      const tail = newBlock();
      keepFocus(() => {
        for (let n = before; n;) {
          const next = n.nextElementSibling;
          tail.appendChild(n);
          n = next;
        }
        block.after(tail);
      });
      if (block.childElementCount >= KIDS_BLOCK) {
        block = newBlock();
        tail.before(block);
      }
      keepFocus(() => block.appendChild(rec.el));
    } else {
      keepFocus(() => block.insertBefore(rec.el, before));
    }
  }
  parentRec.lastPut = rec.el;
}

// The window children of a parent go into blocks, in their order.
function intoBlocks(parentRec) {
  const box = parentRec.el;
  parentRec.blocked = true;
  const kids = Array.from(box.children).filter((c) => c.velkWin);
  keepFocus(() => {
    for (let i = 0; i < kids.length; i += KIDS_BLOCK) {
      const block = newBlock();
      block.append(...kids.slice(i, i + KIDS_BLOCK));
      box.appendChild(block);
    }
  });
}

// Moving an element takes the focus from what it holds: it goes back.
function keepFocus(move) {
  const had = document.activeElement;
  move();
  if (had && had !== document.activeElement && had.isConnected && typeof had.focus === 'function') had.focus({ preventScroll: true });
}

// The element after (forward) or before a child element of box, seeing
// through its blocks; null at the end.
function stepKid(box, node, forward) {
  let n = forward ? node.nextElementSibling : node.previousElementSibling;
  if (!n && node.parentNode !== box && node.parentNode.velkBlock) n = forward ? node.parentNode.nextElementSibling : node.parentNode.previousElementSibling;
  while (n && n.velkBlock) {
    const inner = forward ? n.firstElementChild : n.lastElementChild;
    if (inner) return inner;
    n = forward ? n.nextElementSibling : n.previousElementSibling;
  }
  return n;
}

function lastKid(box) {
  const n = box.lastElementChild;
  if (!n || !n.velkBlock) return n;
  return n.lastElementChild || stepKid(box, n, false);
}

// ---- what lies in view -----------------------------------------------------------

// A child wholly outside the part of its parent that is in view (a long
// list's buttons scrolled away) is cut off by its parents. It stays in the
// document, with its box, role and name, where a screen reader still finds
// it, as the platform's offscreen windows are found; but
// until it comes into view it shows no image, and a button there draws
// nothing inside its box ("away" in style.css). The margin keeps what a
// window draws a little beyond its box (a check box's long label, a group's
// caption) in view up to the edge.
const AWAY_MARGIN = 32;
let views = new Map();  // id -> the part of the window in view, in its own coordinates, or null

// A new batch of the host's windows: the parts in view are worked out anew.
export function forgetViews() {
  views = new Map();
}

// The part of window w in view, [l, t, r, b] in its own coordinates (a
// top-level window wholly: the tab scrolls to it), or null when none is.
function viewOf(w) {
  if (views.has(w.id)) return views.get(w.id);
  const [l, t, r, b] = w.rect;
  let view = [0, 0, r - l, b - t];
  const parent = w.parent ? wins.get(w.parent) : null;
  if (parent) {
    const pv = viewOf(parent);
    view = pv && [Math.max(0, pv[0] - l), Math.max(0, pv[1] - t), Math.min(r, pv[2]) - l, Math.min(b, pv[3]) - t];
    if (view && (view[2] <= view[0] || view[3] <= view[1])) view = null;
  }
  views.set(w.id, view);
  return view;
}

// Whether window w lies wholly outside the part of its parent in view.
function isAway(w) {
  const parent = w.parent ? wins.get(w.parent) : null;
  if (!parent || !Array.isArray(parent.rect)) return false;
  const pv = viewOf(parent);
  if (!pv) return true;
  const [l, t, r, b] = w.rect;
  return r + AWAY_MARGIN <= pv[0] || l - AWAY_MARGIN >= pv[2] || b + AWAY_MARGIN <= pv[1] || t - AWAY_MARGIN >= pv[3];
}

const sameView = (a, b) => a === b || (!!a && !!b && a[0] === b[0] && a[1] === b[1] && a[2] === b[2] && a[3] === b[3]);

// Marks a drawn window away or in view; when the part of it in view
// changed (it moved, grew, or its parent scrolled it), its children too.
function markAway(rec, w) {
  const away = isAway(w);
  if (rec.away !== away) {
    rec.away = away;
    setClass(rec.el, 'away', away);
  }
  // Only a window with children keeps the part of it in view (kids: one
  // was put into it, or one waits to be drawn later).
  const waiting = laterKids.get(w.id);
  if (!rec.kids && !waiting) return;
  const view = viewOf(w);
  if (rec.view !== undefined && sameView(view, rec.view)) return;
  rec.view = view;
  if (rec.kids) {
    for (const c of childRecs(rec)) {
      const cw = wins.get(c.id);
      if (!cw || !c.w) continue;
      if (c.sketched && !isAway(cw)) drawWindow(cw);
      else markAway(c, cw);
    }
  }
  // Children still to draw that came into view are drawn now.
  if (waiting && view) {
    const come = [];
    for (const id of waiting) {
      const cw = wins.get(id);
      if (cw && !isAway(cw)) come.push(id);
    }
    for (const id of come) drawNow(id);
  }
}

// ---- windows drawn later ----------------------------------------------------------

// A long list holds far more windows than its view shows. A new window
// that arrives away, or inside a window that is still to be drawn, is not
// drawn with its batch: it waits in the list of windows to draw later
// (its place in the order the windows arrived), and is drawn in the
// background a few milliseconds at a time, in that order (parents before
// children), so the first image holds only what is in view and input stays
// answered meanwhile. In the end every window has its element, found by a
// screen reader as before. One is drawn at once, its waiting parents first,
// when it comes into view, when it has the focus, or when anything of the
// page needs its element (drawNow). Meanwhile only its state in `wins`
// follows the host; it is drawn from its latest state.
const later = new Map();      // id -> { order: place in the order of arrival, parent }, of each window still to draw
let laterList = [];           // their ids in that order (some drawn or gone since)
let laterHead = 0;            // where the background drawing is in laterList
const laterKids = new Map();  // parent id -> Set of the ids of its children still to draw
let arrivals = 0;             // windows that arrived so far (their places in the order)
let drawingLater = 0;         // inside the drawing of windows that waited
let drainQueued = false;
let coming = null;            // the window drawNow draws, and its place in the order
// How long one piece of the background drawing takes, in ms. While the
// user or the host acts (and for BUSY_MS after) SLICE_MS, so the tab keeps
// answering as fast as it can lay out what it holds. Otherwise as long as
// the tab spent on everything else since the last piece (most of it laying
// out and painting what the pieces before added, which grows with the
// number of windows), at least SLICE_MS and at most SLICE_MAX_MS (about a
// frame): with many windows the drawing gets about half of the tab's time.
const SLICE_MS = 6;
const SLICE_MAX_MS = 16;
const BUSY_MS = 500;
let sliceEnded = 0;  // when the last piece ended, while more are to come
let lastActive = -Infinity;  // when the user or the host last did something

// The user or the host did something: the background drawing keeps its
// pieces short for a while.
export function noteActive() {
  lastActive = performance.now();
}
for (const type of ['pointerdown', 'pointermove', 'wheel', 'keydown']) {
  addEventListener(type, noteActive, { capture: true, passive: true });
}

export const isLater = (id) => later.has(id);

// Whether a new window (one without a record) waits to be drawn later; if
// so it is put on the list.
export function putOff(w) {
  if (!w.parent || !wins.has(w.parent)) return false;
  if (!later.has(w.parent) && (!recs.has(w.parent) || !isAway(w))) return false;
  list(w.id, w.parent, ++arrivals);
  laterList.push(w.id);
  queueDrain();
  return true;
}

function list(id, parent, order) {
  later.set(id, { order, parent });
  let kids = laterKids.get(parent);
  if (!kids) laterKids.set(parent, kids = new Set());
  kids.add(id);
}

function unlist(id) {
  const entry = later.get(id);
  if (!entry) return;
  later.delete(id);
  const kids = laterKids.get(entry.parent);
  if (kids) {
    kids.delete(id);
    if (!kids.size) laterKids.delete(entry.parent);
  }
}

// The record of window `id`, drawn now (its waiting parents first) when it
// waited; null when there is no such window.
export function drawNow(id) {
  if (!later.has(id)) return recs.get(id) || null;
  const w = wins.get(id);
  if (!w) {
    unlist(id);
    return null;
  }
  if (later.has(w.parent) && !drawNow(w.parent)) {
    unlist(id);
    return null;
  }
  // Drawing the parent may have drawn it.
  if (!later.has(id)) return recs.get(id) || null;
  const order = later.get(id).order;
  unlist(id);
  // A window whose parent went without it is never drawn (its element
  // would have gone with the parent's); one whose parent is yet to come in
  // its batch is drawn as any such child (app.js puts it into its parent).
  if (!recs.has(w.parent) && !wins.has(w.parent)) return null;
  coming = { id, order };
  ++drawingLater;
  try {
    drawWindow(w);
  } finally {
    --drawingLater;
  }
  if (w.cls === 'SysIPAddressField') placeIpDots(recs.get(w.parent));
  return recs.get(id);
}

// A batch changed window w, which waits: drawn at once when it came into
// view, else only its state is kept.
export function changedLater(w) {
  const entry = later.get(w.id);
  if (entry.parent !== w.parent) {
    // Put into another parent: it waits there, if at all.
    unlist(w.id);
    list(w.id, w.parent, entry.order);
  }
  if (!later.has(w.parent) && !isAway(w)) drawNow(w.id);
}

// The host destroyed these windows: those that waited never appear.
export function dropLater(ids) {
  for (const id of ids) unlist(id);
}

// A snapshot: nothing waits any more.
export function forgetLater() {
  later.clear();
  laterKids.clear();
  laterList = [];
  laterHead = 0;
  sliceEnded = 0;
}

// The user did something the tab has not handled yet (where the browser
// tells).
const scheduling = globalThis.navigator && navigator.scheduling;
const inputPending = scheduling && typeof scheduling.isInputPending === 'function'
  ? () => scheduling.isInputPending() : () => false;

function queueDrain() {
  if (drainQueued) return;
  drainQueued = true;
  if (globalThis.scheduler && typeof scheduler.postTask === 'function') scheduler.postTask(drainSome, { priority: 'background' });
  else setTimeout(drainSome, 0);
}

// One piece of the background drawing.
function drainSome() {
  drainQueued = false;
  const start = performance.now();
  const busy = start - lastActive < BUSY_MS;
  const end = start + (busy ? SLICE_MS : Math.min(SLICE_MAX_MS, Math.max(SLICE_MS, sliceEnded ? start - sliceEnded : 0)));
  forgetViews();
  while (laterHead < laterList.length) {
    const id = laterList[laterHead++];
    if (!later.has(id)) continue;
    drawNow(id);
    if (performance.now() >= end || inputPending()) break;
  }
  forgetViews();
  if (laterHead >= laterList.length) {
    laterList = [];
    laterHead = 0;
    sliceEnded = 0;
  } else {
    sliceEnded = performance.now();
    if (laterHead > 4096 && laterHead * 2 > laterList.length) {
      laterList = laterList.slice(laterHead);
      laterHead = 0;
    }
    queueDrain();
  }
}

// A window's box at its rectangle and its place among its siblings.
function place(rec, w) {
  const el = rec.el;
  const [l, t, r, b] = w.rect;
  if (w.parent) {
    setStyle(el, 'left', l + 'px');
    setStyle(el, 'top', t + 'px');
    setStyle(el, 'zIndex', String(Math.max(1, CHILD_Z_TOP - (w.z | 0))));
  }
  setStyle(el, 'width', Math.max(0, r - l) + 'px');
  setStyle(el, 'height', Math.max(0, b - t) + 'px');
  markAway(rec, w);
}

// The states every window shows as a class of its element.
const STATES = [
  ['hidden', (w) => !w.visible],
  ['disabled', (w) => !w.enabled],
  ['focused', (w) => !!w.focused],
  ['pushed', (w) => !!w.pushed],
  ['child', (w) => (w.style & WS_CHILD) !== 0],
];

// A drawn window of which only the rectangle or the place changed.
export function placeWindow(w) {
  const rec = recs.get(w.id);
  if (rec.sketched && !isAway(w)) {
    drawWindow(w);
    return;
  }
  rec.w = w;
  place(rec, w);
  access.queueNames();
}

// Draws a window as the host sent it: its box at its rectangle, the
// states every window has, then what its kind draws. A new window of a
// kind that draws nothing inside its box while out of view (a button, in
// style.css) draws only what is found in it (its caption's text) until it
// first comes into view (sketched); one drawn whole once is always drawn
// whole, so that what it shows never lags behind the host.
export function drawWindow(w) {
  const rec = ensureRec(w);
  const el = rec.el;
  const fresh = !rec.w;
  rec.w = w;
  place(rec, w);
  if (fresh) {
    // A new element: its classes written once.
    let names = el.className;
    for (const [name, on] of STATES) if (on(w)) names += ' ' + name;
    el.className = names;
  } else {
    for (const [name, on] of STATES) setClass(el, name, on(w));
  }
  const props = w.props || {};
  rec.sketched = !!rec.def.sketch && rec.away && !rec.drawn;
  if (rec.sketched) {
    rec.def.sketch(rec, w, props);
  } else {
    rec.drawn = true;
    setStyle(el, 'cursor', w.cursor === 'pointer' ? 'pointer' : w.cursor === 'text' ? 'text' : w.cursor === 'wait' ? 'wait' : '');
    applyFont(el, w.font);
    if (rec.def.draw) rec.def.draw(rec, w, props);
  }
  putStyles();
  if (rec.def.role) rec.def.role(rec, w);
  access.queueNames(drawingLater ? rec : null);
}
