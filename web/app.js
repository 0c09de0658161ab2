// The browser side of velk-client: draws the windows the host describes and
// sends back raw user input. The host holds every state; this page keeps
// only what it needs to draw (docs/PROTOCOL.md).
'use strict';

(() => {
  const desk = document.getElementById('desk');
  const statusBox = document.getElementById('status');
  const toastBox = document.getElementById('toast');

  // Window styles and classes the drawing depends on.
  const WS_BORDER = 0x00800000;
  const WS_EX_CLIENTEDGE = 0x200;
  const WS_CHILD = 0x40000000;
  const SBS_VERT = 0x1;
  const BS_TYPEMASK = 0xf;
  const SS_TYPEMASK = 0x1f;
  const SS_NOPREFIX = 0x80;
  const SS_CENTERIMAGE = 0x200;
  const ES_CENTER = 0x1, ES_RIGHT = 0x2, ES_PASSWORD = 0x20, ES_READONLY = 0x800, ES_NUMBER = 0x2000;
  const DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8;
  const FALLBACK_FONTS = '"Noto Sans CJK SC", "WenQuanYi Zen Hei", sans-serif';

  const KEYS = {
    Backspace: 8, Tab: 9, Enter: 13, Escape: 27, ' ': 32, End: 35, Home: 36,
    ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40, Delete: 46,
  };

  // ---- state ----------------------------------------------------------------

  const wins = new Map();  // id -> window as last received
  const recs = new Map();  // id -> { el, kind, parts... }
  const radars = new Map();  // owner id -> overlay element
  let dim = null;
  let ws = null;
  let seq = 0;       // number of the last message sent
  let acked = 0;     // highest number the host has answered
  let clientId = null;  // this connection's number, from the snapshot
  // Number of the last input that may move the focus (a press, a key): the
  // DOM focus follows the host's only once the host has answered it.
  let focusInputSeq = 0;
  const sentTypes = new Map();  // seq -> type, of messages not yet answered
  let retryDelay = 500;
  let failures = 0;
  let openCombo = null;

  // The token of the address, kept in memory only; the address bar is
  // cleaned so that it does not linger in the history or on screen.
  const params = new URLSearchParams(location.search);
  const token = params.get('token');
  if (token) history.replaceState(null, '', location.pathname);

  // ---- connection ------------------------------------------------------------

  function connect() {
    // A page served through a TLS-speaking proxy connects through it with TLS too.
    const scheme = location.protocol === 'https:' ? 'wss' : 'ws';
    const url = `${scheme}://${location.host}/ws` + (token ? `?token=${encodeURIComponent(token)}` : '');
    ws = new WebSocket(url);
    ws.onopen = () => { retryDelay = 500; failures = 0; };
    ws.onmessage = (e) => {
      let msg;
      try { msg = JSON.parse(e.data); } catch (err) { return; }
      handle(msg);
    };
    ws.onclose = () => {
      ws = null;
      failures += 1;
      showStatus(failures > 3
        ? '无法连接 velk-client：它可能已停止，或已重新启动（请打开它新打印的地址）。仍在重试…'
        : '连接已断开，正在重新连接…');
      setTimeout(connect, retryDelay);
      retryDelay = Math.min(retryDelay * 2, 5000);
    };
  }

  function send(msg) {
    if (!ws || ws.readyState !== WebSocket.OPEN) return false;
    msg.seq = ++seq;
    sentTypes.set(msg.seq, msg.t);
    ws.send(JSON.stringify(msg));
    showUnanswered();
    return true;
  }

  // How many inputs the host has not answered yet, for tests and
  // benchmarks that wait for the host instead of for a time.
  function showUnanswered() {
    desk.dataset.unanswered = String(seq - acked);
  }


  // The banner is a bar of its own above the desk, which gives it the room
  // (style.css), so it never lies over the frame's text.
  function showStatus(text) {
    statusBox.textContent = text;
    if (statusBox.hidden === !text) return;
    statusBox.hidden = !text;
    layoutTopLevels();
  }

  let toastTimer = 0;
  function toast(text) {
    toastBox.textContent = text;
    toastBox.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => { toastBox.hidden = true; }, 5000);
  }

  function handle(msg) {
    switch (msg.t) {
      case 'snapshot':
        clientId = typeof msg.client === 'number' ? String(msg.client) : null;
        applySnapshot(msg.windows || []);
        showStatus('');
        break;
      case 'changes':
        // The changes say which of our inputs they hold: they are their answer.
        if (clientId !== null && msg.acks && typeof msg.acks[clientId] === 'number') noteAck(msg.acks[clientId]);
        applyChanges(msg.changed || [], msg.destroyed || []);
        break;
      case 'radar':
        setRadar(msg.owner, !!msg.show);
        break;
      case 'ack':
        ackUpTo(msg.seq);
        break;
      case 'error': {
        // Typing that was refused is the user's business; a press on a
        // window that went away meanwhile is not.
        const type = typeof msg.seq === 'number' ? sentTypes.get(msg.seq) : undefined;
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

  function noteAck(n) {
    if (typeof n !== 'number' || n <= acked) return false;
    acked = Math.min(n, seq);
    for (const k of sentTypes.keys()) {
      if (k > acked) break;
      sentTypes.delete(k);
    }
    showUnanswered();
    return true;
  }

  function ackUpTo(n) {
    if (!noteAck(n)) return;
    // Fields that waited for these answers show the host's state now.
    for (const rec of recs.values()) if (rec.pending || rec.local) renderInputValue(rec);
    syncFocus();
  }

  // ---- model -----------------------------------------------------------------

  function applySnapshot(list) {
    for (const rec of recs.values()) rec.el.remove();
    recs.clear();
    wins.clear();
    for (const r of radars.values()) r.remove();
    radars.clear();
    openCombo = null;
    seq = acked = focusInputSeq = 0;
    sentTypes.clear();
    showUnanswered();
    applyChanges(list, []);
  }

  function applyChanges(changed, destroyed) {
    const touched = new Set();
    for (const w of changed) {
      if (!w || typeof w.id !== 'number') continue;
      wins.set(w.id, w);
      touched.add(w.id);
    }
    for (const id of destroyed) {
      const rec = recs.get(id);
      if (rec) rec.el.remove();
      recs.delete(id);
      wins.delete(id);
      const r = radars.get(id);
      if (r) { r.remove(); radars.delete(id); }
      if (openCombo === rec) openCombo = null;
    }
    // Parents first: the host lists a parent before its children.
    for (const id of touched) {
      const w = wins.get(id);
      if (w) render(w);
    }
    // A child that arrived before its parent finds it now.
    for (const id of touched) {
      const w = wins.get(id);
      const rec = recs.get(id);
      if (w && rec && w.parent && rec.el.parentNode === desk && recs.has(w.parent)) {
        recs.get(w.parent).el.appendChild(rec.el);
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
    if (titles) updateFrameTitles();
    syncFocus();
  }

  // ---- drawing ---------------------------------------------------------------

  function kindOf(w) {
    switch (w.cls) {
      case 'VelkFrame': return 'frame';
      case '#32770': return 'dlg';
      case 'BUTTON': {
        const type = w.style & BS_TYPEMASK;
        if (type === 0xb) return w.props && (w.props['img.normal'] || w.props.kind === 'imagebutton') ? 'imgbtn' : 'push';
        if (type === 2 || type === 3 || type === 5 || type === 6) return 'check';
        if (type === 4 || type === 9) return 'radio';
        if (type === 7) return 'group';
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

  function imageUrl(ref) {
    return '/res/' + ref.split('/').map(encodeURIComponent).join('/') + '.png';
  }

  // "&Save" is drawn "Save"; "&&" is one "&".
  function stripMnemonic(text) {
    return text.replace(/&(&?)/g, (m, amp) => amp);
  }

  function cssColour(v) {
    return typeof v === 'string' && /^#[0-9a-fA-F]{6}$/.test(v) ? v : '';
  }

  // The faces the windows name, each drawn by the free face of its kind
  // when the named one is not installed, and the share of its cell height
  // (a positive LOGFONT height) that is character height: SimSun and SimHei
  // have no internal leading, Microsoft YaHei's cell is about a third
  // higher than its characters.
  const SERIF_FONTS = '"Noto Serif CJK SC", "Noto Serif CJK JP", serif';
  const MONO_FONTS = '"Noto Sans Mono CJK SC", "WenQuanYi Zen Hei Mono", monospace';
  const FACES = new Map([
    ['宋体', [SERIF_FONTS, 1]], ['simsun', [SERIF_FONTS, 1]],
    ['新宋体', [SERIF_FONTS, 1]], ['nsimsun', [SERIF_FONTS, 1]],
    ['仿宋', [SERIF_FONTS, 1]], ['fangsong', [SERIF_FONTS, 1]],
    ['楷体', [SERIF_FONTS, 1]], ['kaiti', [SERIF_FONTS, 1]],
    ['times new roman', [SERIF_FONTS, 0.9]],
    ['微软雅黑', [FALLBACK_FONTS, 0.76]], ['microsoft yahei', [FALLBACK_FONTS, 0.76]],
    ['黑体', [FALLBACK_FONTS, 1]], ['simhei', [FALLBACK_FONTS, 1]],
    ['tahoma', [FALLBACK_FONTS, 0.83]], ['arial', [FALLBACK_FONTS, 0.87]],
    ['ms shell dlg', [FALLBACK_FONTS, 0.88]], ['ms sans serif', [FALLBACK_FONTS, 0.88]],
    ['segoe ui', [FALLBACK_FONTS, 0.75]],
    ['courier new', [MONO_FONTS, 0.88]], ['consolas', [MONO_FONTS, 0.85]],
  ]);
  const faceOf = (face) => FACES.get(String(face || '').trim().toLowerCase()) || [FALLBACK_FONTS, 0.8];

  function fontFamily(face) {
    const clean = String(face || '').replace(/["\\]/g, '').trim();
    return clean ? `"${clean}", ${faceOf(clean)[0]}` : FALLBACK_FONTS;
  }

  // A LOGFONT height, in pixels of the host's display like the windows'
  // rectangles (the host's --dpi is already in it), as a CSS font size:
  // negative is the character height, positive the cell height, which
  // holds the face's internal leading.
  function fontPx(height, face) {
    if (!height) return 0;
    if (height < 0) return -height;
    return Math.max(1, Math.round(height * faceOf(face)[1]));
  }

  // The cell height of a window's font: a line of a list box.
  function cellPx(font) {
    const h = font && !font.deleted ? font.height : 0;
    if (!h) return 0;
    return h > 0 ? h : Math.max(1, Math.round(-h / faceOf(font.face)[1]));
  }

  // A LOGFONT weight as CSS has it (0: the face's own).
  const cssWeight = (weight) => (weight > 0 ? String(Math.min(1000, Math.max(1, Math.round(weight)))) : '');

  function setClass(el, name, on) {
    if (el.classList.contains(name) !== !!on) el.classList.toggle(name, !!on);
  }

  function setStyle(el, prop, value) {
    if (el.style[prop] !== value) el.style[prop] = value;
  }

  function ensureRec(w) {
    let rec = recs.get(w.id);
    const kind = kindOf(w);
    if (rec && rec.kind !== kind) {
      // The style changed the kind of control: rebuild it, keeping its children.
      const old = rec.el;
      rec = null;
      recs.delete(w.id);
      const fresh = ensureRec(w);
      for (const child of Array.from(old.children)) if (child.dataset && child.dataset.w) fresh.el.appendChild(child);
      old.replaceWith(fresh.el);
      return fresh;
    }
    if (rec) return rec;
    const el = document.createElement('div');
    el.className = 'w ' + kind;
    el.dataset.w = String(w.id);
    if (w.ctrlId) el.dataset.ctrl = String(w.ctrlId);
    el.tabIndex = -1;
    rec = { id: w.id, el, kind };
    build(rec);
    recs.set(w.id, rec);
    const parentRec = w.parent ? recs.get(w.parent) : null;
    (parentRec ? parentRec.el : desk).appendChild(el);
    return rec;
  }

  function build(rec) {
    const el = rec.el;
    el.id = 'w' + rec.id;
    switch (rec.kind) {
      case 'frame': {
        rec.title = document.createElement('div');
        rec.title.className = 'title';
        rec.product = document.createElement('span');
        rec.product.className = 'product';
        rec.sep = document.createElement('span');
        rec.sep.className = 'sep';
        rec.sep.textContent = '|';
        rec.page = document.createElement('span');
        rec.page.className = 'page';
        rec.title.append(rec.product, rec.page);
        rec.title.insertBefore(rec.sep, rec.page);
        rec.title.setAttribute('role', 'heading');
        rec.title.setAttribute('aria-level', '1');
        rec.sep.setAttribute('aria-hidden', 'true');
        el.appendChild(rec.title);
        break;
      }
      case 'push':
      case 'other':
      case 'static':
      case 'group':
        rec.label = document.createElement('span');
        rec.label.className = 'lbl';
        el.appendChild(rec.label);
        break;
      case 'check':
      case 'radio': {
        const box = document.createElement('span');
        box.className = 'box';
        rec.label = document.createElement('span');
        rec.label.className = 'lbl';
        el.append(box, rec.label);
        break;
      }
      case 'imgbtn':
        rec.label = document.createElement('span');
        rec.label.className = 'cap';
        el.appendChild(rec.label);
        break;
      case 'edit':
      case 'ipfield': {
        const input = document.createElement('input');
        input.type = 'text';
        input.autocomplete = 'off';
        input.spellcheck = false;
        input.setAttribute('autocapitalize', 'off');
        input.setAttribute('autocorrect', 'off');
        rec.input = input;
        input.velkRec = rec;
        el.appendChild(input);
        break;
      }
      case 'ip':
        rec.dots = [];
        break;
      case 'scrollbar':
        rec.up = document.createElement('span');
        rec.up.className = 'sb-arrow up';
        rec.thumb = document.createElement('span');
        rec.thumb.className = 'sb-thumb';
        rec.down = document.createElement('span');
        rec.down.className = 'sb-arrow down';
        el.append(rec.up, rec.thumb, rec.down);
        break;
      case 'combo': {
        const field = document.createElement('div');
        field.className = 'field';
        rec.txt = document.createElement('span');
        rec.txt.className = 'txt';
        const arrow = document.createElement('span');
        arrow.className = 'arrow';
        arrow.textContent = '▼';
        arrow.setAttribute('aria-hidden', 'true');
        field.append(rec.txt, arrow);
        rec.list = document.createElement('div');
        rec.list.className = 'list';
        rec.list.hidden = true;
        rec.list.id = el.id + '-list';
        rec.list.setAttribute('role', 'listbox');
        el.append(field, rec.list);
        break;
      }
      default:
        break;
    }
  }

  function render(w) {
    const rec = ensureRec(w);
    const el = rec.el;
    const [l, t, r, b] = w.rect;
    rec.w = w;
    if (w.parent) {
      setStyle(el, 'left', l + 'px');
      setStyle(el, 'top', t + 'px');
      setStyle(el, 'zIndex', String(Math.max(1, 5000 - (w.z | 0))));
    }
    setStyle(el, 'width', Math.max(0, r - l) + 'px');
    setStyle(el, 'height', Math.max(0, b - t) + 'px');
    setClass(el, 'hidden', !w.visible);
    setClass(el, 'disabled', !w.enabled);
    setClass(el, 'focused', !!w.focused);
    setClass(el, 'pushed', !!w.pushed);
    setClass(el, 'child', (w.style & WS_CHILD) !== 0);
    setStyle(el, 'cursor', w.cursor === 'pointer' ? 'pointer' : w.cursor === 'text' ? 'text' : w.cursor === 'wait' ? 'wait' : '');
    applyFont(el, w.font);

    const props = w.props || {};
    switch (rec.kind) {
      case 'frame':
        setStyle(rec.title, 'height', (parseInt(props.titleHeight, 10) || 40) + 'px');
        rec.product.textContent = props.product || w.text;
        break;
      case 'dlg':
        renderDialog(rec, w, props);
        break;
      case 'push':
      case 'other':
        rec.label.textContent = stripMnemonic(w.text);
        setClass(el, 'def', w.cls === 'BUTTON' && (w.style & BS_TYPEMASK) === 1);
        setTextColour(el, w, props);
        break;
      case 'check':
      case 'radio':
      case 'group':
        rec.label.textContent = stripMnemonic(w.text);
        setClass(el, 'checked', w.check === 1);
        setClass(el, 'indeterminate', w.check === 2);
        setTextColour(el, w, props);
        break;
      case 'imgbtn':
        renderImageButton(rec, w, props);
        break;
      case 'static':
        renderStatic(rec, w, props);
        break;
      case 'edit':
      case 'ipfield':
        renderEdit(rec, w);
        break;
      case 'ip':
        setClass(el, 'bordered', (w.style & WS_BORDER) !== 0 || (w.exStyle & WS_EX_CLIENTEDGE) !== 0);
        placeIpDots(rec);
        break;
      case 'combo':
        renderCombo(rec, w);
        break;
      case 'scrollbar':
        renderScrollBar(rec, w);
        break;
      default:
        break;
    }
    renderAccess(rec, w);
  }

  function applyFont(el, font) {
    if (font && !font.deleted) {
      setStyle(el, 'fontFamily', fontFamily(font.face));
      const px = fontPx(font.height, font.face);
      setStyle(el, 'fontSize', px ? px + 'px' : '');
      setStyle(el, 'fontWeight', cssWeight(font.weight));
      setStyle(el, 'fontStyle', font.italic ? 'italic' : '');
      setStyle(el, 'textDecoration', font.underline ? 'underline' : '');
    } else {
      setStyle(el, 'fontFamily', '');
      setStyle(el, 'fontSize', '');
      setStyle(el, 'fontWeight', '');
      setStyle(el, 'fontStyle', '');
      setStyle(el, 'textDecoration', '');
    }
  }

  function setTextColour(el, w, props) {
    setStyle(el, 'color', w.enabled ? (cssColour(props.textColor) || cssColour(w.dcColor)) : '');
  }

  function renderDialog(rec, w, props) {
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

  function renderImageButton(rec, w, props) {
    const el = rec.el;
    const look = props.look === 'select' || props.look === 'over' ? props.look : 'normal';
    const ref = props['img.' + look] || props['img.normal'] || '';
    setStyle(el, 'backgroundImage', ref ? `url("${imageUrl(ref)}")` : '');
    const [ox, oy] = String(props['image.offset'] || '0,0').split(',').map((v) => parseInt(v, 10) || 0);
    setStyle(el, 'backgroundPosition', `${ox}px ${oy}px`);
    const cap = rec.label;
    const show = props.showText === '1';
    cap.textContent = show ? stripMnemonic(w.text) : '';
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

  function renderStatic(rec, w, props) {
    const el = rec.el;
    const type = w.style & SS_TYPEMASK;
    const picture = props.picture;
    setClass(el, 'pic', !!picture);
    setClass(el, 'center', type === 1);
    setClass(el, 'right', type === 2);
    setClass(el, 'vcenter', (w.style & SS_CENTERIMAGE) !== 0);
    if (picture) {
      if (!rec.img) {
        rec.img = document.createElement('img');
        rec.img.alt = '';
        el.appendChild(rec.img);
      }
      const src = imageUrl(picture);
      if (rec.img.getAttribute('src') !== src) rec.img.setAttribute('src', src);
      rec.label.textContent = '';
    } else {
      if (rec.img) { rec.img.remove(); rec.img = null; }
      rec.label.textContent = (w.style & SS_NOPREFIX) ? w.text : stripMnemonic(w.text);
    }
    setTextColour(el, w, props);
    if (props.bold === '1') setStyle(el, 'fontWeight', 'bold');
  }

  function renderEdit(rec, w) {
    const el = rec.el;
    const input = rec.input;
    setClass(el, 'bordered', rec.kind === 'edit' && ((w.style & WS_BORDER) !== 0 || (w.exStyle & WS_EX_CLIENTEDGE) !== 0));
    setClass(el, 'center', rec.kind === 'edit' && (w.style & 3) === ES_CENTER);
    setClass(el, 'right', rec.kind === 'edit' && (w.style & 3) === ES_RIGHT);
    setClass(el, 'readonly', (w.style & ES_READONLY) !== 0);
    const type = (w.style & ES_PASSWORD) ? 'password' : 'text';
    if (input.type !== type) input.type = type;
    input.inputMode = (w.style & ES_NUMBER) || rec.kind === 'ipfield' ? 'numeric' : 'text';
    input.readOnly = (w.style & ES_READONLY) !== 0;
    input.disabled = !w.enabled;
    renderInputValue(rec);
  }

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
  function renderInputValue(rec) {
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

  // A scroll bar as the host lays it out: an arrow box at each end, as long
  // as the bar is thick, and the thumb where the host puts it (none when
  // there is nothing to scroll).
  function renderScrollBar(rec, w) {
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

  function renderCombo(rec, w) {
    const el = rec.el;
    const items = Array.isArray(w.items) ? w.items : [];
    rec.txt.textContent = w.curSel >= 0 && w.curSel < items.length ? items[w.curSel] : '';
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

  function fillComboList(rec) {
    const w = rec.w;
    const items = Array.isArray(w.items) ? w.items : [];
    const lineH = rec.lineH || 16;
    const cur = rec.hot ?? w.curSel;
    const top = rec.list.scrollTop;
    rec.list.textContent = '';
    items.forEach((text, i) => {
      const item = document.createElement('div');
      item.className = 'item' + (i === cur ? ' cur' : '');
      item.dataset.index = String(i);
      item.textContent = text;
      item.style.height = item.style.lineHeight = lineH + 'px';
      item.id = `${rec.list.id}-${i}`;
      item.setAttribute('role', 'option');
      item.setAttribute('aria-selected', String(i === cur));
      rec.list.appendChild(item);
    });
    // The list is open, or opens now.
    setAttr(rec.el, 'aria-expanded', 'true');
    setAttr(rec.el, 'aria-activedescendant', cur >= 0 && cur < items.length ? `${rec.list.id}-${cur}` : '');
    // No higher than its lines need; scrolled by whole lines so that the
    // current line is in view.
    const lines = Math.max(1, Math.min(items.length, rec.listLines || 1));
    setStyle(rec.list, 'height', lines * lineH + 'px');
    let first = Math.round(top / lineH);
    if (cur >= 0 && cur < first) first = cur;
    if (cur >= first + lines) first = cur - lines + 1;
    const scroll = () => { rec.list.scrollTop = Math.max(0, Math.min(first, items.length - lines)) * lineH; };
    // A list that is about to open scrolls once it is shown.
    if (rec.list.hidden) queueMicrotask(scroll); else scroll();
  }

  function openComboList(rec) {
    closeCombo();
    openCombo = rec;
    rec.hot = rec.w.curSel;
    fillComboList(rec);
    rec.list.hidden = false;
    rec.el.classList.add('open');
    placeComboList(rec);
  }

  // The open list is a window of its own above the others, as on the
  // platform: it is placed in the tab's coordinates, so that the clipping of
  // the windows around the combo box does not cut it.
  function placeComboList(rec) {
    const r = rec.el.getBoundingClientRect();
    setStyle(rec.list, 'position', 'fixed');
    setStyle(rec.list, 'left', Math.round(r.left) + 'px');
    setStyle(rec.list, 'right', 'auto');
    setStyle(rec.list, 'top', Math.round(r.bottom) + 'px');
    setStyle(rec.list, 'width', Math.round(r.width) + 'px');
  }

  function closeCombo() {
    if (!openCombo) return;
    openCombo.el.setAttribute('aria-expanded', 'false');
    openCombo.el.removeAttribute('aria-activedescendant');
    openCombo.list.hidden = true;
    openCombo.el.classList.remove('open');
    openCombo.hot = undefined;
    openCombo = null;
  }

  function chooseComboItem(rec, index) {
    closeCombo();
    send({ t: 'choose', hwnd: rec.id, index });
  }

  function placeIpDots(rec) {
    if (!rec || rec.kind !== 'ip') return;
    const fields = [];
    for (const child of rec.el.children) {
      const cr = child.dataset && child.dataset.w ? recs.get(Number(child.dataset.w)) : null;
      if (cr && cr.kind === 'ipfield' && cr.w) fields.push(cr.w);
    }
    fields.sort((a, b) => a.rect[0] - b.rect[0]);
    while (rec.dots.length < Math.max(0, fields.length - 1)) {
      const dot = document.createElement('span');
      dot.className = 'dot';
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

  // Top-level windows keep their places relative to the frame, which sits
  // in the middle of the tab.
  let deskEnd = null;
  function layoutTopLevels() {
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
      const z = 10 + i * 10;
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

  function updateFrameTitles() {
    for (const rec of recs.values()) {
      if (rec.kind !== 'frame') continue;
      let title = '';
      for (const w of wins.values()) {
        if (w.parent === rec.id && w.cls === '#32770' && w.visible) { title = w.text; break; }
      }
      if (rec.page.textContent !== title) rec.page.textContent = title;
    }
  }

  // True while syncFocus moves the DOM focus itself.
  let focusingByHost = false;

  // Real DOM focus follows the host's focus, once the host has answered the
  // last press or key that may move it (until then the host's focus is not
  // yet where the user put it).
  function syncFocus() {
    const active = document.activeElement;
    if (active && active.velkRec && active.velkRec.composing) return;
    if (acked < focusInputSeq) return;
    let focused = null;
    for (const w of wins.values()) if (w.focused) { focused = w; break; }
    const rec = focused ? recs.get(focused.id) : null;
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

  // ---- accessibility ---------------------------------------------------------
  // Each window gets the role and states of its kind as it is drawn. Names
  // that come from other windows (the label left of a field, the heading
  // above a radio group, a dialog's title line) and the radio groups are
  // worked out once per batch of changes, when all its windows are known.

  const WS_GROUP = 0x00020000;
  let namesQueued = false;
  const radioGroups = new Map();  // first window of a group -> its radiogroup element
  const IDEOGRAPH = '\u3400-\u9fff\uf900-\ufaff';
  const SPACED_IDEOGRAPHS = new RegExp(`([${IDEOGRAPH}])\\s+(?=[${IDEOGRAPH}])`, 'g');

  function setAttr(el, name, value) {
    if (value === null || value === undefined || value === '') {
      if (el.hasAttribute(name)) el.removeAttribute(name);
    } else if (el.getAttribute(name) !== String(value)) {
      el.setAttribute(name, String(value));
    }
  }

  // A window's text as it is read out: without the mnemonic mark and the
  // blanks that only space out Chinese characters ("确  定"); a label also
  // without its closing colon.
  function spokenText(text, label) {
    let s = stripMnemonic(String(text || '')).replace(/\s+/g, ' ').trim().replace(SPACED_IDEOGRAPHS, '$1');
    if (label) s = s.replace(/\s*[：:]$/, '');
    return s;
  }

  function renderAccess(rec, w) {
    const el = rec.el;
    const off = w.enabled ? '' : 'true';
    switch (rec.kind) {
      case 'push':
      case 'imgbtn':
        setAttr(el, 'role', 'button');
        setAttr(el, 'aria-label', spokenText(w.text));
        setAttr(el, 'aria-disabled', off);
        break;
      case 'check':
        setAttr(el, 'role', 'checkbox');
        setAttr(el, 'aria-checked', w.check === 2 ? 'mixed' : w.check === 1 ? 'true' : 'false');
        setAttr(el, 'aria-label', spokenText(w.text));
        setAttr(el, 'aria-disabled', off);
        break;
      case 'radio':
        setAttr(el, 'role', 'radio');
        setAttr(el, 'aria-checked', w.check === 1 ? 'true' : 'false');
        setAttr(el, 'aria-label', spokenText(w.text));
        setAttr(el, 'aria-disabled', off);
        break;
      case 'group':
        setAttr(el, 'role', 'group');
        setAttr(el, 'aria-label', spokenText(w.text));
        break;
      case 'dlg': {
        const props = w.props || {};
        setAttr(el, 'role', props.msgbox ? 'alertdialog' : w.parent ? 'group' : 'dialog');
        break;
      }
      case 'ip':
        setAttr(el, 'role', 'group');
        setAttr(el, 'aria-disabled', off);
        break;
      case 'combo':
        setAttr(el, 'role', 'combobox');
        setAttr(el, 'aria-haspopup', 'listbox');
        setAttr(el, 'aria-controls', rec.list.id);
        setAttr(el, 'aria-expanded', rec.list.hidden ? 'false' : 'true');
        setAttr(el, 'aria-disabled', off);
        break;
      default:
        break;
    }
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

  function renderNames() {
    namesQueued = false;
    const byParent = new Map();
    for (const w of wins.values()) {
      const list = byParent.get(w.parent);
      if (list) list.push(w); else byParent.set(w.parent, [w]);
    }
    for (const list of byParent.values()) list.sort((a, b) => (a.z - b.z) || (a.id - b.id));
    const groupsSeen = new Set();
    for (const rec of recs.values()) {
      const w = rec.w;
      if (!w) continue;
      const siblings = byParent.get(w.parent) || [];
      switch (rec.kind) {
        case 'edit':
          setAttr(rec.input, 'aria-label', labelOf(w, rowHeight(rec), siblings));
          break;
        case 'ip':
        case 'combo':
          setAttr(rec.el, 'aria-label', labelOf(w, rowHeight(rec), siblings));
          break;
        case 'ipfield': {
          // "IP 地址 第1段": the control's label and the field's place.
          const ip = wins.get(w.parent);
          const label = ip ? labelOf(ip, ip.rect[3] - ip.rect[1], byParent.get(ip.parent) || []) : '';
          const fields = siblings.filter((o) => o.cls === 'SysIPAddressField').sort((a, b) => a.rect[0] - b.rect[0]);
          setAttr(rec.input, 'aria-label', `${label || 'IP 地址'} 第${fields.indexOf(w) + 1}段`);
          break;
        }
        case 'imgbtn': {
          // A button that is ever checked, or one of a set of buttons with
          // one control id of which one is checked, is a toggle.
          const props = w.props || {};
          if (props.checked === '1') rec.toggle = true;
          const toggle = rec.toggle || siblings.some((o) => o.ctrlId === w.ctrlId && o.props && o.props.checked === '1');
          setAttr(rec.el, 'aria-pressed', toggle ? String(props.checked === '1') : '');
          break;
        }
        case 'radio':
          groupRadios(rec, w, siblings, groupsSeen);
          break;
        case 'dlg':
          nameDialog(rec, w, byParent.get(w.id) || []);
          break;
        default:
          break;
      }
    }
    for (const [key, el] of radioGroups) {
      if (!groupsSeen.has(key)) { el.remove(); radioGroups.delete(key); }
    }
  }

  // A radio group runs from a window with the group style (or the first
  // window) up to the next one with it; its radio buttons are gathered
  // under one radiogroup element, named by the heading above them.
  function groupRadios(rec, w, siblings, groupsSeen) {
    const i = siblings.indexOf(w);
    let start = i;
    while (start > 0 && !(siblings[start].style & WS_GROUP)) --start;
    if (groupsSeen.has(siblings[start].id)) return;
    let end = i + 1;
    while (end < siblings.length && !(siblings[end].style & WS_GROUP)) ++end;
    const members = siblings.slice(start, end).filter((o) => { const r = recs.get(o.id); return r && r.kind === 'radio'; });
    const key = siblings[start].id;
    groupsSeen.add(key);
    const parentEl = rec.el.parentNode;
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
  function nameDialog(rec, w, children) {
    const statics = children.filter(isLabel).sort((a, b) => (a.rect[1] - b.rect[1]) || (a.rect[0] - b.rect[0]));
    const name = spokenText(w.text) || (!w.parent && statics.length ? spokenText(statics[0].text) : '');
    setAttr(rec.el, 'aria-label', name);
    const props = w.props || {};
    const text = props.msgbox ? statics.filter((o) => spokenText(o.text) !== name).map((o) => 'w' + o.id).join(' ') : '';
    setAttr(rec.el, 'aria-describedby', text);
  }

  // ---- busy overlay -----------------------------------------------------------

  function setRadar(owner, show) {
    const old = radars.get(owner);
    if (old) {
      if (old.parentNode) old.parentNode.removeAttribute('aria-busy');
      old.remove();
      radars.delete(owner);
    }
    if (!show) return;
    const host = recs.get(owner) || [...recs.values()].find((r) => r.kind === 'frame');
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

  // ---- mouse ---------------------------------------------------------------------

  function windowRecAt(node) {
    const el = node && node.closest ? node.closest('[data-w]') : null;
    return el ? recs.get(Number(el.dataset.w)) : null;
  }

  function clientPoint(rec, e) {
    const r = rec.el.getBoundingClientRect();
    return { x: Math.round(e.clientX - r.left), y: Math.round(e.clientY - r.top) };
  }

  function sendMouse(kind, rec, e) {
    const p = clientPoint(rec, e);
    send({ t: 'mouse', kind, hwnd: rec.id, x: p.x, y: p.y, button: e.button === 2 ? 'right' : 'left' });
  }

  let downRec = null;

  desk.addEventListener('pointerdown', (e) => {
    if (e.button !== 0 && e.button !== 2) return;
    if (e.target.closest('.radar')) { e.preventDefault(); return; }
    const item = e.target.closest('.combo .item');
    if (item) {
      e.preventDefault();
      const rec = windowRecAt(item);
      if (rec) chooseComboItem(rec, Number(item.dataset.index));
      return;
    }
    const rec = windowRecAt(e.target);
    if (openCombo && rec !== openCombo) closeCombo();
    if (!rec) return;
    const isInput = e.target.tagName === 'INPUT';
    if (!isInput) e.preventDefault();
    downRec = rec;
    sendMouse('down', rec, e);
    focusInputSeq = seq;
    // The caret the browser puts where the user pressed is sent even when it
    // happens to equal the field's last one: the host's may move meanwhile.
    if (isInput && rec.input) rec.forceSel = true;
    if (rec.kind === 'combo' && e.button === 0 && rec.w.enabled) {
      if (openCombo === rec) closeCombo(); else openComboList(rec);
    }
  });

  document.addEventListener('pointerup', (e) => {
    if (e.button !== 0 && e.button !== 2) return;
    if (!downRec) return;
    const under = windowRecAt(document.elementFromPoint(e.clientX, e.clientY));
    const rec = under || (recs.has(downRec.id) ? downRec : null);
    downRec = null;
    if (rec) sendMouse('up', rec, e);
    const active = document.activeElement;
    if (active && active.velkRec) checkSelection(active.velkRec);
  });

  let moveEvent = null;
  desk.addEventListener('pointermove', (e) => {
    if (!moveEvent) requestAnimationFrame(flushMove);
    moveEvent = e;
    if (openCombo) {
      const item = e.target.closest('.combo .item');
      if (item && openCombo.el.contains(item)) {
        const i = Number(item.dataset.index);
        if (openCombo.hot !== i) {
          openCombo.hot = i;
          for (const it of openCombo.list.children) it.classList.toggle('cur', Number(it.dataset.index) === i);
        }
      }
    }
  });

  let lastMove = '';
  function flushMove() {
    const e = moveEvent;
    moveEvent = null;
    if (!e || radars.size) return;
    const target = downRec && recs.has(downRec.id) ? document.elementFromPoint(e.clientX, e.clientY) : e.target;
    const rec = windowRecAt(target);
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
  desk.addEventListener('wheel', (e) => {
    const rec = windowRecAt(e.target);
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
  }, { passive: false });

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
      for (const child of r.el.children) {
        const c = child.dataset && child.dataset.w ? recs.get(Number(child.dataset.w)) : null;
        if (c && c.kind === 'scrollbar' && c.w && c.w.visible) return true;
      }
    }
    return false;
  }

  desk.addEventListener('contextmenu', (e) => e.preventDefault());
  desk.addEventListener('dragstart', (e) => e.preventDefault());

  // ---- keyboard and text ------------------------------------------------------------

  // Keys go to the host in order with everything else, and the host moves
  // its caret and selection by them (with Shift extending the selection), so
  // a key acts on the state that the keys before it left, however late the
  // host's answers come.
  document.addEventListener('keydown', (e) => {
    if (e.isComposing || e.keyCode === 229) return;
    const active = document.activeElement;
    const rec = active && active.velkRec;
    if ((e.ctrlKey || e.metaKey) && !e.altKey && (e.key === 'a' || e.key === 'A') && rec) {
      e.preventDefault();
      checkSelection(rec);
      send({ t: 'key', vk: 65, ctrl: true });
      return;
    }
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    if (openCombo) {
      if (comboKey(openCombo, e)) { e.preventDefault(); return; }
    }
    const vk = KEYS[e.key];
    if (!vk) return;
    // In a text field a space is text (the beforeinput path types it).
    if (vk === 32 && rec) return;
    e.preventDefault();
    if (rec) checkSelection(rec);
    send({ t: 'key', vk, shift: e.shiftKey });
    focusInputSeq = seq;
  }, true);

  function comboKey(rec, e) {
    const items = rec.w.items || [];
    if (e.key === 'Escape' || e.key === 'Tab') { closeCombo(); return e.key === 'Escape'; }
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      const cur = rec.hot ?? rec.w.curSel;
      rec.hot = Math.max(0, Math.min(items.length - 1, cur + (e.key === 'ArrowDown' ? 1 : -1)));
      fillComboList(rec);
      return true;
    }
    if (e.key === 'Enter' || e.key === ' ') {
      if (rec.hot !== undefined && rec.hot >= 0) chooseComboItem(rec, rec.hot); else closeCombo();
      return true;
    }
    return false;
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

  desk.addEventListener('beforeinput', (e) => {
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
      send({ t: 'key', vk: type.includes('Backward') ? 8 : 46, shift: false });
    }
  }, true);

  // An input method composes in the field itself. What it replaces is the
  // selection when it starts, which the host learns then; its result is
  // typed when it ends, and stays on screen until the host's answer comes.
  desk.addEventListener('compositionstart', (e) => {
    const rec = e.target && e.target.velkRec;
    if (!rec) return;
    checkSelection(rec);
    rec.composing = true;
  }, true);

  desk.addEventListener('compositionend', (e) => {
    const rec = e.target && e.target.velkRec;
    if (!rec) return;
    rec.composing = false;
    if (e.data && send({ t: 'text', hwnd: rec.id, text: e.data })) {
      rec.holdUntil = seq;
      rec.pending = true;
    } else {
      renderInputValue(rec);
    }
  }, true);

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

  window.addEventListener('resize', () => { closeCombo(); layoutTopLevels(); });
  // An open list stays where it was opened: it closes when the windows move.
  desk.addEventListener('scroll', closeCombo);

  connect();
})();
