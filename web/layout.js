// The top level of the page: the top-level windows placed around the
// frame, which sits in the middle of the tab; the dimmed layer under a
// box the frame waits for; the frame's title line; the busy overlay; and
// the connection banner and the message toast.
import { desk, statusBox, toastBox, setAttr, setStyle } from './dom.js';
import { wins, recs, radars } from './model.js';
import { closeCombo } from './combo.js';
import { drawNow } from './kinds.js';

// The top-level windows stack from TOP_Z_BASE up, TOP_Z_STEP apart, the
// frame lowest; the dimmed layer lies just below the box it is for.
const TOP_Z_BASE = 10;
const TOP_Z_STEP = 10;

let dim = null;
let deskEnd = null;

// Top-level windows keep their places relative to the frame, which sits
// in the middle of the tab.
export function layoutTopLevels() {
  const tops = [];
  for (const w of wins.values()) if (!w.parent && recs.has(w.id)) tops.push(w);
  if (!tops.length) return;
  const frame = tops.find((w) => w.cls === 'VelkFrame') || tops[0];
  const fw = frame.rect[2] - frame.rect[0];
  const fh = frame.rect[3] - frame.rect[1];
  // Centred where the tab has room; in a smaller tab every top-level
  // window starts inside the desk, which scrolls to the rest.
  let minX = 0, minY = 0, maxX = fw, maxY = fh;
  for (const w of tops) {
    if (!w.visible) continue;
    minX = Math.min(minX, w.rect[0] - frame.rect[0]);
    minY = Math.min(minY, w.rect[1] - frame.rect[1]);
    maxX = Math.max(maxX, w.rect[2] - frame.rect[0]);
    maxY = Math.max(maxY, w.rect[3] - frame.rect[1]);
  }
  const ox = Math.max(8 - minX, Math.floor((desk.clientWidth - fw) / 2));
  const oy = Math.max(8 - minY, Math.floor((desk.clientHeight - fh) / 2));
  // The same margin after the last window as before the first.
  if (!deskEnd) {
    deskEnd = document.createElement('div');
    deskEnd.className = 'desk-end';
    desk.appendChild(deskEnd);
  }
  setStyle(deskEnd, 'left', ox + maxX + 7 + 'px');
  setStyle(deskEnd, 'top', oy + maxY + 7 + 'px');
  // The frame lowest, the others in the host's z-order (0 = top).
  tops.sort((a, b) => (a === frame ? -1 : b === frame ? 1 : (b.z - a.z) || (a.id - b.id)));
  let modalZ = 0;
  tops.forEach((w, i) => {
    const el = recs.get(w.id).el;
    setStyle(el, 'left', ox + (w.rect[0] - frame.rect[0]) + 'px');
    setStyle(el, 'top', oy + (w.rect[1] - frame.rect[1]) + 'px');
    const z = TOP_Z_BASE + i * TOP_Z_STEP;
    setStyle(el, 'zIndex', String(z));
    // A box that the frame waits for: owned by it, or up while the frame is disabled.
    const modal = w !== frame && w.visible && (w.owner || !frame.enabled);
    if (modal) modalZ = z;
    if (w !== frame) setAttr(el, 'aria-modal', modal ? 'true' : '');
  });
  if (modalZ) {
    if (!dim) {
      dim = document.createElement('div');
      dim.className = 'dim';
      desk.appendChild(dim);
    }
    setStyle(dim, 'left', ox + 'px');
    setStyle(dim, 'top', oy + 'px');
    setStyle(dim, 'width', fw + 'px');
    setStyle(dim, 'height', fh + 'px');
    setStyle(dim, 'zIndex', String(modalZ - 1));
  } else if (dim) {
    dim.remove();
    dim = null;
  }
}

// The frame's title line names the page it shows: the caption of its
// visible dialog.
export function updateFrameTitles() {
  for (const rec of recs.values()) {
    if (rec.kind !== 'frame') continue;
    let title = '';
    for (const w of wins.values()) {
      if (w.parent === rec.id && w.cls === '#32770' && w.visible) { title = w.text; break; }
    }
    if (rec.page.textContent !== title) rec.page.textContent = title;
  }
}

// The busy overlay over window `owner` (drawn at once if it waits; the
// frame when there is no such window):
// a CSS animation that keeps turning while the host's UI thread is blocked.
export function setRadar(owner, show) {
  const old = radars.get(owner);
  if (old) {
    if (old.parentNode) old.parentNode.removeAttribute('aria-busy');
    old.remove();
    radars.delete(owner);
  }
  if (!show) return;
  const host = drawNow(owner) || [...recs.values()].find((r) => r.kind === 'frame');
  if (!host) return;
  const overlay = document.createElement('div');
  overlay.className = 'radar';
  overlay.dataset.owner = String(owner);
  overlay.setAttribute('role', 'status');
  const disc = document.createElement('div');
  disc.className = 'disc';
  const sweep = document.createElement('div');
  sweep.className = 'sweep';
  disc.appendChild(sweep);
  const label = document.createElement('div');
  label.className = 'label';
  label.textContent = '请稍候…';
  // The animation and its caption on a card of their own, so that the
  // caption is never drawn across the text of the page beneath.
  const card = document.createElement('div');
  card.className = 'card';
  card.append(disc, label);
  overlay.append(card);
  host.el.appendChild(overlay);
  host.el.setAttribute('aria-busy', 'true');
  radars.set(owner, overlay);
  closeCombo();
}

// The banner is a bar of its own above the desk, which gives it the room
// (style.css), so it never lies over the frame's text.
export function showStatus(text) {
  statusBox.textContent = text;
  if (statusBox.hidden === !text) return;
  statusBox.hidden = !text;
  layoutTopLevels();
}

let toastTimer = 0;
export function toast(text) {
  toastBox.textContent = text;
  toastBox.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { toastBox.hidden = true; }, 5000);
}
