// The user's input: the mouse, the wheel, keys, typed and pasted text,
// selections and input methods, all sent to the host in the order the user
// made them, and the fields and the focus shown as the host has them.
// Input is exact however late the host's answers come
// (docs/PROTOCOL.md, "Exact input at any distance"): text and keys act at
// the host's caret; a selection made here goes with the text it was made
// on (checkSelection) and stays on screen, carried over onto newer texts
// (rebaseSelection), until a state that holds it arrives
// (renderInputValue); an input method's result is held until its answer
// (holdUntil); the DOM focus follows the host's once the last press or key
// is answered (focusInputSeq, syncFocus).
import { KEYS, VK_A, VK_BACK, VK_DELETE, VK_SPACE } from './constants.js';
import { desk } from './dom.js';
import { recs, wins, radars, recAt, childRecs } from './model.js';
import { send, markFocusInput, seq, acked, focusInputSeq } from './connection.js';
import { openCombo, openComboList, closeCombo, chooseComboItem, comboKey, hoverComboItem } from './combo.js';
import { drawNow } from './kinds.js';

// ---- fields as the host has them -----------------------------------------------

// A selection [s, e) made on the text `base`, carried over onto `now`
// exactly as the host does it (host/Protocol.h, RebaseSelection): what
// lies before the first and after the last difference keeps its place, an
// end inside the changed part goes to its edge, text inserted right at an
// end of the selection stays outside, a caret goes behind inserted text.
function rebaseSelection(base, now, s, e) {
  const lb = base.length, ln = now.length;
  s = Math.max(0, Math.min(s, lb));
  e = Math.max(s, Math.min(e, lb));
  if (base === now) return [s, e];
  let prefix = 0;
  while (prefix < lb && prefix < ln && base.charCodeAt(prefix) === now.charCodeAt(prefix)) ++prefix;
  let suffix = 0;
  while (suffix < lb - prefix && suffix < ln - prefix &&
         base.charCodeAt(lb - 1 - suffix) === now.charCodeAt(ln - 1 - suffix)) ++suffix;
  const changedEnd = lb - suffix;
  const delta = ln - lb;
  if (s === e) {
    const c = s >= changedEnd ? s + delta : s <= prefix ? s : changedEnd + delta;
    return [c, c];
  }
  const start = s < prefix ? s : s >= changedEnd ? s + delta : prefix;
  const end = e <= prefix ? e : e >= changedEnd ? e + delta : changedEnd + delta;
  return [start, end];
}

// The field as the host has it. There is no guessing ahead: typed text
// shows once the host has applied it. The selection the user made here
// and sent (rec.local) stays on screen, carried over onto the newer text,
// until the host has answered it, so that a state from before it never
// takes it back. The result of an input method is held on screen until
// the host's answer replaces it (rec.holdUntil), and nothing is touched
// while the method composes.
export function renderInputValue(rec) {
  const input = rec.input;
  const w = rec.w;
  if (!w) return;
  if (rec.composing || (rec.holdUntil && acked < rec.holdUntil)) {
    rec.pending = true;
    return;
  }
  rec.holdUntil = 0;
  rec.pending = false;
  // A selection the user made since the field last showed one of ours
  // (the browser reports it only later) is the user's: it goes to the host
  // now, before a state from the host could put the old one back.
  if (rec.selSynced && document.activeElement === input) checkSelection(rec);
  const text = w.text;
  let sel = Array.isArray(w.sel) ? w.sel : [text.length, text.length];
  if (rec.local && acked >= rec.local.seq) rec.local = null;
  if (rec.local) sel = rebaseSelection(rec.local.base, text, rec.local.sel[0], rec.local.sel[1]);
  if (input.value !== text) input.value = text;
  rec.shownSel = sel;
  if (document.activeElement === input) {
    const [s, e] = sel;
    if (input.selectionStart !== s || input.selectionEnd !== e) input.setSelectionRange(s, e);
    rec.selSynced = true;
  }
}

// True while syncFocus moves the DOM focus itself.
let focusingByHost = false;

// Real DOM focus follows the host's focus, once the host has answered the
// last press or key that may move it (until then the host's focus is not
// yet where the user put it). A focused window that waits to be drawn is
// drawn at once.
export function syncFocus() {
  const active = document.activeElement;
  if (active && active.velkRec && active.velkRec.composing) return;
  if (acked < focusInputSeq) return;
  let focused = null;
  for (const w of wins.values()) if (w.focused) { focused = w; break; }
  const rec = focused ? drawNow(focused.id) : null;
  if (!rec) {
    if (active && active !== document.body && desk.contains(active)) active.blur();
    return;
  }
  const target = rec.input && !rec.input.disabled ? rec.input : rec.el;
  if (active !== target) {
    focusingByHost = true;
    target.focus({ preventScroll: true });
    focusingByHost = false;
    if (rec.input && target === rec.input) renderInputValue(rec);
  }
}

// The host answered more input: fields that waited for these answers show
// the host's state now, and the focus may follow.
export function answered() {
  for (const rec of recs.values()) if (rec.pending || rec.local) renderInputValue(rec);
  syncFocus();
}

function domSelection(input) {
  return [input.selectionStart ?? 0, input.selectionEnd ?? 0];
}

// Tells the host of a selection the user made here (by the mouse, a
// double-click, a drag, or anything else the browser does by itself): one
// that differs from what the field shows from the host. It goes with the
// text it was made on, and the host carries it over onto the field's text
// as it is by the time it arrives (input sent before may have changed it).
// Called before every text and key, so they act on what the user saw.
function checkSelection(rec) {
  if (!rec || !rec.input || rec.composing || !rec.w || document.activeElement !== rec.input) return;
  const [s, e] = domSelection(rec.input);
  const shown = rec.shownSel || [-1, -1];
  if (!rec.forceSel && s === shown[0] && e === shown[1]) return;
  rec.forceSel = false;
  const base = rec.input.value;
  if (!send({ t: 'select', hwnd: rec.id, start: s, end: e, base })) return;
  rec.local = { sel: [s, e], base, seq };
  rec.shownSel = [s, e];
  rec.selSynced = true;
}

// Typed text goes where the host's caret is when it arrives: after the
// keys and the selection sent before it, in order.
function sendText(rec, text) {
  checkSelection(rec);
  send({ t: 'text', hwnd: rec.id, text });
}

// ---- mouse ---------------------------------------------------------------------

function clientPoint(rec, e) {
  const r = rec.el.getBoundingClientRect();
  return { x: Math.round(e.clientX - r.left), y: Math.round(e.clientY - r.top) };
}

function sendMouse(kind, rec, e) {
  const p = clientPoint(rec, e);
  send({ t: 'mouse', kind, hwnd: rec.id, x: p.x, y: p.y, button: e.button === 2 ? 'right' : 'left' });
}

let downRec = null;

function onPointerDown(e) {
  if (e.button !== 0 && e.button !== 2) return;
  if (e.target.closest('.radar')) { e.preventDefault(); return; }
  const item = e.target.closest('.combo .item');
  if (item) {
    e.preventDefault();
    const rec = recAt(item);
    if (rec) chooseComboItem(rec, Number(item.dataset.index));
    return;
  }
  const rec = recAt(e.target);
  if (openCombo && rec !== openCombo) closeCombo();
  if (!rec) return;
  const isInput = e.target.tagName === 'INPUT';
  if (!isInput) e.preventDefault();
  downRec = rec;
  sendMouse('down', rec, e);
  markFocusInput();
  // The caret the browser puts where the user pressed is sent even when it
  // happens to equal the field's last one: the host's may move meanwhile.
  if (isInput && rec.input) rec.forceSel = true;
  if (rec.kind === 'combo' && e.button === 0 && rec.w.enabled) {
    if (openCombo === rec) closeCombo(); else openComboList(rec);
  }
}

function onPointerUp(e) {
  if (e.button !== 0 && e.button !== 2) return;
  if (!downRec) return;
  const under = recAt(document.elementFromPoint(e.clientX, e.clientY));
  const rec = under || (recs.has(downRec.id) ? downRec : null);
  downRec = null;
  if (rec) sendMouse('up', rec, e);
  const active = document.activeElement;
  if (active && active.velkRec) checkSelection(active.velkRec);
}

let moveEvent = null;
function onPointerMove(e) {
  if (!moveEvent) requestAnimationFrame(flushMove);
  moveEvent = e;
  if (openCombo) {
    const item = e.target.closest('.combo .item');
    if (item && openCombo.el.contains(item)) hoverComboItem(Number(item.dataset.index));
  }
}

// Moves go at most once a frame, and only when the point changed.
let lastMove = '';
function flushMove() {
  const e = moveEvent;
  moveEvent = null;
  if (!e || radars.size) return;
  const target = downRec && recs.has(downRec.id) ? document.elementFromPoint(e.clientX, e.clientY) : e.target;
  const rec = recAt(target);
  if (!rec || (target && target.closest && target.closest('.list'))) return;
  const p = clientPoint(rec, e);
  const key = `${rec.id}:${p.x}:${p.y}`;
  if (key === lastMove) return;
  lastMove = key;
  send({ t: 'mouse', kind: 'move', hwnd: rec.id, x: p.x, y: p.y });
}

// The wheel goes to the window under the pointer, as the platform's
// WM_MOUSEWHEEL does: a notch of the browser's (100 pixels, or 3 lines)
// is the platform's 120. Turns are summed up to one message a frame.
let wheelRec = null;
let wheelEvent = null;
let wheelDelta = 0;
let wheelQueued = false;
function onWheel(e) {
  const rec = recAt(e.target);
  if (!rec || radars.size || !e.deltaY) return;
  // What the host scrolls does not also scroll the tab.
  if (scrollsWithWheel(rec)) e.preventDefault();
  if (wheelRec && wheelRec !== rec) flushWheel();
  const unit = e.deltaMode === 1 ? 40 : e.deltaMode === 2 ? 360 : 1.2;
  wheelRec = rec;
  wheelEvent = e;
  wheelDelta -= e.deltaY * unit;
  if (!wheelQueued) {
    wheelQueued = true;
    requestAnimationFrame(flushWheel);
  }
}

function flushWheel() {
  wheelQueued = false;
  const rec = wheelRec;
  const delta = Math.max(-32767, Math.min(32767, Math.round(wheelDelta)));
  wheelRec = null;
  wheelDelta = 0;
  if (!rec || !delta || !recs.has(rec.id)) return;
  const p = clientPoint(rec, wheelEvent);
  send({ t: 'wheel', hwnd: rec.id, x: p.x, y: p.y, delta });
}

// The window, or one on its way up, holds a scroll bar that is shown.
function scrollsWithWheel(rec) {
  for (let r = rec; r && r.w; r = r.w.parent ? recs.get(r.w.parent) : null) {
    if (r.kind === 'scrollbar' && r.w.visible) return true;
    for (const c of childRecs(r)) if (c.kind === 'scrollbar' && c.w && c.w.visible) return true;
  }
  return false;
}

// ---- keyboard and text ------------------------------------------------------------

// Keys go to the host in order with everything else, and the host moves
// its caret and selection by them (with Shift extending the selection), so
// a key acts on the state that the keys before it left, however late the
// host's answers come.
function onKeyDown(e) {
  if (e.isComposing || e.keyCode === 229) return;
  const active = document.activeElement;
  const rec = active && active.velkRec;
  if ((e.ctrlKey || e.metaKey) && !e.altKey && (e.key === 'a' || e.key === 'A') && rec) {
    e.preventDefault();
    checkSelection(rec);
    send({ t: 'key', vk: VK_A, ctrl: true });
    return;
  }
  if (e.ctrlKey || e.altKey || e.metaKey) return;
  if (openCombo) {
    if (comboKey(openCombo, e)) { e.preventDefault(); return; }
  }
  const vk = KEYS[e.key];
  if (!vk) return;
  // In a text field a space is text (the beforeinput path types it).
  if (vk === VK_SPACE && rec) return;
  e.preventDefault();
  if (rec) checkSelection(rec);
  send({ t: 'key', vk, shift: e.shiftKey });
  markFocusInput();
}

function onBeforeInput(e) {
  const input = e.target;
  const rec = input && input.velkRec;
  if (!rec) return;
  const type = e.inputType || '';
  if (type === 'insertCompositionText') return;  // the input method is composing
  e.preventDefault();
  if (type.startsWith('insert')) {
    if (type === 'insertLineBreak' || type === 'insertParagraph') return;
    let text = e.data;
    if (text == null && e.dataTransfer) text = e.dataTransfer.getData('text/plain');
    if (!text) return;
    sendText(rec, text.replace(/[\r\n]+/g, ' '));
  } else if (type.startsWith('delete')) {
    checkSelection(rec);
    send({ t: 'key', vk: type.includes('Backward') ? VK_BACK : VK_DELETE, shift: false });
  }
}

// An input method composes in the field itself. What it replaces is the
// selection when it starts, which the host learns then; its result is
// typed when it ends, and stays on screen until the host's answer comes.
function onCompositionStart(e) {
  const rec = e.target && e.target.velkRec;
  if (!rec) return;
  checkSelection(rec);
  rec.composing = true;
}

function onCompositionEnd(e) {
  const rec = e.target && e.target.velkRec;
  if (!rec) return;
  rec.composing = false;
  if (e.data && send({ t: 'text', hwnd: rec.id, text: e.data })) {
    rec.holdUntil = seq;
    rec.pending = true;
  } else {
    renderInputValue(rec);
  }
}

// Starts listening to the user.
export function listenForInput() {
  desk.addEventListener('pointerdown', onPointerDown);
  document.addEventListener('pointerup', onPointerUp);
  desk.addEventListener('pointermove', onPointerMove);
  desk.addEventListener('wheel', onWheel, { passive: false });
  desk.addEventListener('contextmenu', (e) => e.preventDefault());
  desk.addEventListener('dragstart', (e) => e.preventDefault());

  document.addEventListener('keydown', onKeyDown, true);
  desk.addEventListener('beforeinput', onBeforeInput, true);
  desk.addEventListener('compositionstart', onCompositionStart, true);
  desk.addEventListener('compositionend', onCompositionEnd, true);
  // The DOM selection of a field is the user's from the moment the user
  // puts the focus into it (a press places the caret at once); one the host
  // focuses shows the host's selection first. A field without the focus has
  // no selection worth reading.
  desk.addEventListener('focusin', (e) => {
    const rec = e.target && e.target.velkRec;
    if (rec && !focusingByHost) rec.selSynced = true;
  });
  desk.addEventListener('focusout', (e) => {
    const rec = e.target && e.target.velkRec;
    if (rec) rec.selSynced = false;
  });
  document.addEventListener('selectionchange', () => {
    const active = document.activeElement;
    if (active && active.velkRec) checkSelection(active.velkRec);
  });
  desk.addEventListener('select', (e) => {
    if (e.target && e.target.velkRec) checkSelection(e.target.velkRec);
  }, true);
  desk.addEventListener('paste', (e) => {
    // Pasting into anything but a field does nothing.
    if (!(e.target && e.target.velkRec)) e.preventDefault();
  }, true);
}
