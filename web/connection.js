// The connection to the host: the WebSocket, connecting again after a drop,
// and the numbering of the input sent (docs/PROTOCOL.md). Every input gets
// the next number; the host's answers say up to which number it applied
// them. desk.dataset.unanswered shows how many are still unanswered, for
// tests and benchmarks that wait for the host instead of for a time.
import { desk } from './dom.js';

export let seq = 0;    // number of the last message sent
export let acked = 0;  // highest number the host has answered
// Number of the last input that may move the focus (a press, a key): the
// DOM focus follows the host's only once the host has answered it.
export let focusInputSeq = 0;
export let clientId = null;  // this connection's number, from the snapshot

let ws = null;
const sentTypes = new Map();  // seq -> type, of messages not yet answered
let retryDelay = 500;
let failures = 0;

// The token of the address, kept in memory only; the address bar is
// cleaned so that it does not linger in the history or on screen.
const params = new URLSearchParams(location.search);
const token = params.get('token');
if (token) history.replaceState(null, '', location.pathname);

// Connects, and connects again whenever the connection drops (0.5 s,
// doubling up to 5 s). hooks.message gets every message of the host,
// hooks.dropped the number of drops in a row.
export function connect(hooks) {
  // A page served through a TLS-speaking proxy connects through it with TLS too.
  const scheme = location.protocol === 'https:' ? 'wss' : 'ws';
  const url = `${scheme}://${location.host}/ws` + (token ? `?token=${encodeURIComponent(token)}` : '');
  ws = new WebSocket(url);
  ws.onopen = () => { retryDelay = 500; failures = 0; };
  ws.onmessage = (e) => {
    let msg;
    try { msg = JSON.parse(e.data); } catch (err) { return; }
    hooks.message(msg);
  };
  ws.onclose = () => {
    ws = null;
    failures += 1;
    hooks.dropped(failures);
    setTimeout(() => connect(hooks), retryDelay);
    retryDelay = Math.min(retryDelay * 2, 5000);
  };
}

// Sends an input with the next number; false when there is no connection.
export function send(msg) {
  if (!ws || ws.readyState !== WebSocket.OPEN) return false;
  msg.seq = ++seq;
  sentTypes.set(msg.seq, msg.t);
  ws.send(JSON.stringify(msg));
  showUnanswered();
  return true;
}

// The input just sent may move the focus.
export function markFocusInput() {
  focusInputSeq = seq;
}

// The type of an input not yet answered ('text', 'mouse', ...).
export const sentType = (n) => sentTypes.get(n);

// A new snapshot: this connection's number, and the numbering starts over.
export function startOver(client) {
  clientId = typeof client === 'number' ? String(client) : null;
  seq = acked = focusInputSeq = 0;
  sentTypes.clear();
  showUnanswered();
}

// The host answered every input up to n; false when that is nothing new.
export function noteAck(n) {
  if (typeof n !== 'number' || n <= acked) return false;
  acked = Math.min(n, seq);
  for (const k of sentTypes.keys()) {
    if (k > acked) break;
    sentTypes.delete(k);
  }
  showUnanswered();
  return true;
}

// How many inputs the host has not answered yet, for tests and
// benchmarks that wait for the host instead of for a time.
function showUnanswered() {
  desk.dataset.unanswered = String(seq - acked);
}
