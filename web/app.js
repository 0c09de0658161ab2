// The browser side of velk-client: draws the windows the host describes and
// sends back raw user input. The host holds every state; this page keeps
// only what it needs to draw (docs/PROTOCOL.md). This module puts the
// others together: each message of the host (connection.js) is taken into
// the model (model.js), drawn by the kinds of its windows (kinds.js), laid
// out (layout.js), and the fields and the focus follow (input.js).
import { desk } from './dom.js';
import { connect, noteAck, startOver, sentType, clientId } from './connection.js';
import { wins, recs, clear, receive, withPropSets } from './model.js';
import {
  drawWindow, placeWindow, placeIpDots, forgetViews, putOff, isLater, changedLater, dropLater, forgetLater, drawNow, putChild,
  noteActive,
} from './kinds.js';
import { windowsChanged } from './access.js';
import { layoutTopLevels, updateFrameTitles, setRadar, showStatus, toast } from './layout.js';
import { listenForInput, syncFocus, answered } from './input.js';
import { closeCombo } from './combo.js';
import { receiveStatus, forgetStatus, drawStatusLine } from './status.js';

function handle(msg) {
  switch (msg.t) {
    case 'snapshot':
      applySnapshot(msg.client, withPropSets(msg.windows || [], msg.propSets));
      showStatus('');
      break;
    case 'changes':
      // The changes say which of our inputs they hold: they are their answer.
      if (clientId !== null && msg.acks && typeof msg.acks[clientId] === 'number') noteAck(msg.acks[clientId]);
      applyChanges(withPropSets(msg.changed || [], msg.propSets), msg.destroyed || []);
      break;
    case 'radar':
      setRadar(msg.owner, !!msg.show);
      break;
    case 'status':
      receiveStatus(msg);
      break;
    case 'ack':
      ackUpTo(msg.seq);
      break;
    case 'error': {
      // Typing that was refused is the user's business; a press on a
      // window that went away meanwhile is not.
      const type = typeof msg.seq === 'number' ? sentType(msg.seq) : undefined;
      if (typeof msg.message === 'string') {
        if (type === undefined || type === 'text' || type === 'choose') toast(msg.message);
        else console.warn('velk-client:', msg.message);
      }
      if (typeof msg.seq === 'number') ackUpTo(msg.seq);
      break;
    }
    default:
      break;
  }
}

function ackUpTo(n) {
  if (noteAck(n)) answered();
}

function applySnapshot(client, list) {
  clear();
  forgetLater();
  forgetStatus();
  startOver(client);
  applyChanges(list, []);
}

function applyChanges(changed, destroyed) {
  const moved = new Set();
  const touched = receive(changed, destroyed, moved);
  if (touched.size || destroyed.length) noteActive();
  dropLater(destroyed);
  windowsChanged();
  forgetViews();
  // Parents first: the host lists a parent before its children. A window
  // that only moved (a scrolled list's buttons) is only placed anew. A new
  // one out of view waits to be drawn later (kinds.js, putOff); one that
  // waits is drawn now only when it came into view.
  for (const id of touched) {
    const w = wins.get(id);
    if (!w) continue;
    if (recs.has(id)) {
      if (moved.has(id)) placeWindow(w);
      else drawWindow(w);
    } else if (isLater(id)) {
      changedLater(w);
    } else if (!putOff(w)) {
      drawWindow(w);
    }
  }
  // A child that arrived before its parent finds it now.
  for (const id of touched) {
    const w = wins.get(id);
    const rec = recs.get(id);
    if (w && rec && w.parent && rec.el.parentNode === desk && wins.has(w.parent)) {
      const parentRec = drawNow(w.parent);
      if (parentRec) putChild(parentRec, rec);
    }
  }
  for (const id of touched) {
    const w = wins.get(id);
    if (w && w.cls === 'SysIPAddressField' && recs.has(w.parent)) placeIpDots(recs.get(w.parent));
  }
  // Placing the top-level windows reads the tab's size, which makes the
  // browser lay the page out at once: only when one of them changed.
  let tops = destroyed.length > 0;
  let titles = destroyed.length > 0;
  for (const id of touched) {
    const w = wins.get(id);
    if (!w) continue;
    if (!w.parent) tops = true;
    if (w.cls === '#32770' || w.cls === 'VelkFrame') titles = true;
  }
  if (tops) layoutTopLevels();
  if (titles) {
    updateFrameTitles();
    drawStatusLine();
  }
  syncFocus();
  forgetViews();
}

listenForInput();
window.addEventListener('resize', () => { closeCombo(); layoutTopLevels(); });
// An open list stays where it was opened: it closes when the windows move.
desk.addEventListener('scroll', closeCombo);

connect({
  message: handle,
  dropped: (failures) => showStatus(failures > 3
    ? '无法连接 velk-client：它可能已停止，或已重新启动（请打开它新打印的地址）。仍在重试…'
    : '连接已断开，正在重新连接…'),
});
