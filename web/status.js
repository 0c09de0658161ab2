// The frame's status line: the live state of the adapter the page has
// chosen, as the host last said ("status", docs/PROTOCOL.md): its link, the
// addresses it holds (also those of a DHCP lease, which the page's form
// leaves empty), its gateways, DNS servers and hardware address, and a
// quiet note while other tabs are connected to the same host. It sits in
// the frame's foot, below the page, in the band the frame keeps for it.
import { recs, wins } from './model.js';
import { setAttr, setStyle, setClass } from './dom.js';

const LINK_TEXT = {
  up: '已连接',
  nocarrier: '未连接网线',
  off: '已禁用',
  gone: '已不存在',
};

let status = null;  // the host's last "status" message, null: none yet
let line = null;    // { el, parts, note }

// The fields of the line for one adapter, in order: [name, text] pairs
// (the name is the field's class). Addresses from a lease are marked.
export function adapterFields(a) {
  const list = (xs) => (xs.length ? xs.join('、') : '无');
  const fields = [['id', a.id], ['link', LINK_TEXT[a.link] || a.link]];
  if (a.link === 'gone') return fields;
  fields.push(['ip', 'IP ' + list(a.addresses.map((x) => `${x.address}/${x.prefix}${x.dhcp ? '（DHCP）' : ''}`))]);
  fields.push(['gw', '网关 ' + list(a.gateways)]);
  fields.push(['dns', 'DNS ' + list(a.dns)]);
  if (a.mac) fields.push(['mac', 'MAC ' + a.mac]);
  return fields;
}

// The note for `clients` tabs connected, this one among them ('' alone).
export function clientsNote(clients) {
  const others = (clients | 0) - 1;
  return others > 0 ? `另有 ${others} 个标签页连接着此程序` : '';
}

// A "status" message of the host.
export function receiveStatus(msg) {
  status = msg;
  drawStatusLine();
}

// A new snapshot: what was said before it no longer holds; the host says
// it anew right after.
export function forgetStatus() {
  status = null;
  line = null;
}

function build(frameEl) {
  const el = document.createElement('div');
  el.className = 'statusline';
  el.setAttribute('role', 'status');
  el.setAttribute('aria-live', 'polite');
  el.setAttribute('aria-label', '网卡状态');
  const parts = document.createElement('span');
  parts.className = 'sl-parts';
  const note = document.createElement('span');
  note.className = 'sl-note';
  el.append(parts, note);
  frameEl.appendChild(el);
  return { el, parts, note, drawn: '' };
}

// Draws the line into the frame (after the frame was drawn or the host
// spoke). Each field is a span of its own, named by data-field; "link"
// carries the state (data-link) for its mark.
export function drawStatusLine() {
  const frame = [...recs.values()].find((r) => r.kind === 'frame');
  if (!frame) return;
  if (!line || line.el.parentNode !== frame.el) line = build(frame.el);
  const props = (wins.get(frame.id) || {}).props || {};
  const height = parseInt(props.statusHeight, 10) || 0;
  const font = parseInt(props.statusFont, 10) || 12;
  setStyle(line.el, 'height', height + 'px');
  setStyle(line.el, 'lineHeight', height + 'px');
  setStyle(line.el, 'fontSize', font + 'px');
  setClass(line.el, 'hidden', !height);

  const adapter = status && status.adapter;
  const fields = adapter ? adapterFields(adapter) : [];
  const note = status ? clientsNote(status.clients) : '';
  const key = JSON.stringify([fields, note, adapter && adapter.link]);
  if (key === line.drawn) return;
  line.drawn = key;
  const spans = fields.map(([name, text]) => {
    const s = document.createElement('span');
    s.className = 'sl-field';
    s.dataset.field = name;
    s.textContent = text;
    if (name === 'link') s.dataset.link = adapter.link;
    return s;
  });
  line.parts.replaceChildren(...spans);
  // The whole line on hover, for when the frame is too narrow for it.
  setAttr(line.parts, 'title', fields.map((f) => f[1]).join(' · '));
  setAttr(line.el, 'data-via', adapter ? adapter.via : '');
  line.note.textContent = note;
  setClass(line.el, 'shared', !!note);
}
