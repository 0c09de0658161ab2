// Browser tests of the windows drawn later: a long list whose buttons lie
// outside the part of their parent in view. The page is served by
// velk-client (the test plug-in); its WebSocket is taken over by the test,
// which plays the host: it hands the page's own message handler a snapshot
// and changes, several in one task when a test needs them before the page's
// background drawing could run, and notes what is drawn after each.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHost, launchBrowser, newPage } = require('./support/host');

const WS_CHILD = 0x40000000;
const BS_PUSHBUTTON = 0;
const FRAME = 1;
const PAGE = 2;
const LIST = 3;   // 100 pixels high: clips its sheet
const SHEET = 4;  // holds the buttons, moved up to scroll them
const FIRST = 1000;
const ROW = 20;

let host = null;
let browser = null;

before(async () => {
  host = await startHost(['--plugin', 'VELKPlug_Test']);
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (host) await host.end();
});

const win = (id, parent, cls, rect, extra = {}) => ({
  id, parent, owner: 0, cls, style: parent ? WS_CHILD : 0, exStyle: 0, ctrlId: 0, rect, z: 0, text: '',
  visible: true, enabled: true, focused: false, check: 0, pushed: false, font: null, dcColor: null, cursor: '',
  items: [], curSel: -1, sel: null, props: {}, ...extra,
});

// The frame, its page, the list and its sheet, and n buttons in the sheet,
// one row each (button i at FIRST + i, captioned "项i").
function snapshot(n) {
  const windows = [
    win(FRAME, 0, 'VelkFrame', [0, 0, 400, 300], { text: '测试', props: { product: '测试' } }),
    win(PAGE, FRAME, '#32770', [0, 40, 400, 300]),
    win(LIST, PAGE, '#32770', [10, 10, 230, 110]),
    win(SHEET, LIST, '#32770', [0, 0, 220, n * ROW]),
  ];
  for (let i = 0; i < n; ++i) {
    windows.push(win(FIRST + i, SHEET, 'BUTTON', [0, i * ROW, 200, (i + 1) * ROW],
      { style: WS_CHILD | BS_PUSHBUTTON, ctrlId: 5000, text: `项${i}`, z: i }));
  }
  return { t: 'snapshot', client: 1, windows };
}

const changes = (changed, destroyed = []) => ({ t: 'changes', changed, destroyed });

// The sheet scrolled so that row `row` is the top one in view.
const scrollTo = (row, n) => ({ id: SHEET, rect: [0, -row * ROW, 220, (n - row) * ROW] });

// A page whose WebSocket reaches only the test.
async function scriptedPage() {
  const page = await newPage(browser);
  // The route first: its own stand-in for WebSocket is what is wrapped here.
  const sent = [];
  await page.routeWebSocket(/\/ws/, (ws) => { ws.onMessage((m) => sent.push(JSON.parse(m))); });
  await page.addInitScript(() => {
    const Socket = window.WebSocket;
    window.WebSocket = class extends Socket {
      constructor(...args) {
        super(...args);
        window.velkSocket = this;
      }
    };
  });
  await page.goto(host.url);
  await page.waitForFunction(() => window.velkSocket && window.velkSocket.readyState === 1 && window.velkSocket.onmessage);
  page.sent = sent;
  return page;
}

// Hands the messages to the page one after the other in one task, and
// returns after each which of the ids asked about have an element then
// (`have`), and the id of the window holding the DOM focus (`focus`).
function deliver(page, messages, ids) {
  return page.evaluate(([msgs, ask]) => msgs.map((m) => {
    window.velkSocket.onmessage({ data: JSON.stringify(m) });
    const focused = document.activeElement && document.activeElement.closest('[data-w]');
    return {
      have: ask.filter((id) => document.getElementById('w' + id)),
      focus: focused ? Number(focused.dataset.w) : 0,
    };
  }), [messages, ids]);
}

// Resolves once every one of the ids has an element, in the order of the
// ids among its siblings.
function waitAllDrawn(page, ids) {
  return page.waitForFunction((want) => {
    const els = want.map((id) => document.getElementById('w' + id));
    if (els.some((el) => !el)) return false;
    // Siblings (seen through the blocks a long list keeps them in).
    const parentOf = (el) => el.parentNode.closest('[data-w]');
    for (let i = 1; i < els.length; ++i) {
      if (parentOf(els[i]) === parentOf(els[i - 1]) &&
          !(els[i - 1].compareDocumentPosition(els[i]) & Node.DOCUMENT_POSITION_FOLLOWING)) return false;
    }
    return true;
  }, ids);
}

const range = (from, to) => Array.from({ length: to - from }, (_, i) => from + i);
const caption = (page, id) => page.$eval(`#w${id} .lbl`, (el) => el.textContent);

test('a long list: what is in view is drawn with the snapshot, the rest after it, in order', async () => {
  const n = 3000;
  const page = await scriptedPage();
  try {
    const [got] = await deliver(page, [snapshot(n)], [LIST, SHEET, ...range(FIRST, FIRST + n)]);
    const shown = range(FIRST, FIRST + 5);  // rows 0..4 fill the 100 pixels
    for (const id of [LIST, SHEET, ...shown]) assert.ok(got.have.includes(id), `${id} is drawn with the snapshot`);
    assert.ok(!got.have.includes(FIRST + n - 1), 'the last button waits');
    assert.ok(got.have.length < 100, `only about what is in view is drawn at first (${got.have.length})`);

    await waitAllDrawn(page, range(FIRST, FIRST + n));
    assert.equal(await caption(page, FIRST + n - 1), `项${n - 1}`);
    assert.equal(await page.getByRole('button', { name: `项${n - 1}`, exact: true }).count(), 1,
      'a screen reader finds the last one');
    assert.deepEqual(page.pageErrors, []);
  } finally {
    await page.context().close();
  }
});

test('a window that waits is drawn at once when it comes into view, with its latest state', async () => {
  const n = 3000;
  const cases = [
    {
      what: 'its parent scrolled it into view',
      then: [changes([scrollTo(2500, n)])],
      shown: range(FIRST + 2500, FIRST + 2505),
    },
    {
      what: 'it moved into view',
      then: [changes([{ id: FIRST + 2800, rect: [0, 40, 200, 60] }])],
      shown: [FIRST + 2800],
    },
    {
      what: 'it changed while it waited, then came into view',
      then: [changes([{ id: FIRST + 2600, text: '改过' }, { id: FIRST + 2601, text: '也改过', enabled: false }]),
        changes([scrollTo(2600, n)])],
      shown: [FIRST + 2600, FIRST + 2601],
      captions: { [FIRST + 2600]: '改过', [FIRST + 2601]: '也改过' },
      disabled: [FIRST + 2601],
    },
    {
      what: 'the list waited below its page with all it holds, and moved into view',
      first: () => {
        // The list lies below its page's bottom at first: it and all it holds wait.
        const s = snapshot(n);
        s.windows[2].rect = [10, 300, 230, 400];
        return s;
      },
      before: [LIST, SHEET, FIRST],
      then: [changes([{ id: LIST, rect: [10, 10, 230, 110] }])],
      shown: [LIST, SHEET, ...range(FIRST, FIRST + 5)],
    },
  ];
  for (const c of cases) {
    const page = await scriptedPage();
    try {
      const asked = c.shown.concat(c.before || []);
      const got = await deliver(page, [c.first ? c.first() : snapshot(n), ...c.then], asked);
      for (const id of c.before || c.shown) assert.ok(!got[0].have.includes(id), `${c.what}: ${id} waits at first`);
      const last = got[got.length - 1];
      for (const id of c.shown) assert.ok(last.have.includes(id), `${c.what}: ${id} is drawn in the batch that shows it`);
      for (const [id, text] of Object.entries(c.captions || {})) assert.equal(await caption(page, id), text, c.what);
      for (const id of c.disabled || []) {
        assert.ok(await page.$eval(`#w${id}`, (el) => el.classList.contains('disabled')), `${c.what}: ${id} disabled`);
      }
      // In view it is drawn whole: not cut off, its caption shown.
      const whole = await page.$eval(`#w${c.shown[c.shown.length - 1]}`, (el) =>
        !el.classList.contains('away') && getComputedStyle(el.querySelector('.lbl')).display !== 'none');
      assert.ok(whole, `${c.what}: drawn whole`);
      await waitAllDrawn(page, range(FIRST, FIRST + n));
      assert.deepEqual(page.pageErrors, [], c.what);
    } finally {
      await page.context().close();
    }
  }
});

test('a window that waits and changes is drawn from its latest state; one destroyed never appears', async () => {
  const n = 3000;
  const page = await scriptedPage();
  try {
    const changed = FIRST + 2000;
    const gone = [FIRST + 2001, FIRST + 2002];
    const got = await deliver(page, [
      snapshot(n),
      changes([{ id: changed, text: '新名字', props: { label: 'x' } }], gone),
      // One of them sent whole again: it goes on waiting.
      changes([win(FIRST + 2003, SHEET, 'BUTTON', [0, 2003 * ROW, 200, 2004 * ROW], { text: '重来', ctrlId: 5000 })]),
    ], [changed, ...gone, FIRST + 2003]);
    assert.deepEqual(got[2].have, [], 'nothing of it is drawn before its turn');
    await waitAllDrawn(page, range(FIRST, FIRST + 2001).concat(range(FIRST + 2003, FIRST + n)));
    assert.equal(await caption(page, changed), '新名字');
    assert.equal(await caption(page, FIRST + 2003), '重来');
    for (const id of gone) assert.equal(await page.$(`#w${id}`), null, `${id} was destroyed while it waited`);
    assert.equal(await page.getByRole('button', { name: '项2001', exact: true }).count(), 0);

    // A snapshot empties the list: what waited for the old one is not drawn.
    const again = await deliver(page, [snapshot(10)], [FIRST + 9, FIRST + 2500]);
    assert.deepEqual(again[0].have, [], 'row 9 waits, row 2500 is no more');
    await waitAllDrawn(page, range(FIRST, FIRST + 10));
    await page.waitForFunction(() => document.querySelectorAll('.push').length === 10);
    assert.equal(await page.$(`#w${FIRST + 2500}`), null);
    assert.deepEqual(page.pageErrors, []);
  } finally {
    await page.context().close();
  }
});

test('the focus moved to a window that waits puts the DOM focus on it', async () => {
  const n = 3000;
  const page = await scriptedPage();
  try {
    const target = FIRST + 2900;
    const got = await deliver(page, [
      snapshot(n),
      changes([{ id: target, focused: true }]),
    ], [target]);
    assert.deepEqual(got[0].have, []);
    assert.deepEqual(got[1].have, [target], 'it is drawn with the batch that focuses it');
    assert.equal(got[1].focus, target, 'the DOM focus is on it');
    await waitAllDrawn(page, range(FIRST, FIRST + n));
    assert.equal(await page.evaluate(() => document.activeElement.id), `w${target}`);
    // Keys go to the host as for any window.
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.getElementById('desk').dataset.unanswered === '1');
    assert.ok(page.sent.some((m) => m.t === 'key'), 'the key was sent');
    assert.deepEqual(page.pageErrors, []);
  } finally {
    await page.context().close();
  }
});

// The windows drawn as children of window `id`, in the order of their
// elements (through the blocks), and how they are held: the blocks'
// sizes, what else lies directly in the parent, and anything of a block
// that a screen reader or the host's input could take for a window.
function childrenOf(page, id) {
  return page.$eval(`#w${id}`, (el) => {
    const blocks = [...el.children].filter((c) => c.classList.contains('kids-block'));
    return {
      ids: [...el.querySelectorAll('[data-w]')].filter((c) => c.parentNode.closest('[data-w]') === el).map((c) => Number(c.dataset.w)),
      direct: [...el.children].filter((c) => c.dataset.w).length,
      sizes: blocks.map((b) => b.querySelectorAll(':scope > [data-w]').length),
      marked: blocks.filter((b) => b.getAttributeNames().some((a) => a !== 'class')).length,
      boxes: blocks.map((b) => { const r = b.getBoundingClientRect(); return [r.width, r.height]; }),
      clips: getComputedStyle(el).overflow,
    };
  });
}

// Resolves once every one of the ids has an element (in whatever order).
const waitAllThere = (page, ids) =>
  page.waitForFunction((want) => want.every((id) => document.getElementById('w' + id)), ids);

// Where the buttons are, relative to the list's box, and which window the
// pointer finds at the middle of each.
function boxesOf(page, ids) {
  return page.evaluate(([list, want]) => {
    const l = document.getElementById('w' + list).getBoundingClientRect();
    return want.map((id) => {
      const r = document.getElementById('w' + id).getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      const at = hit && hit.closest('[data-w]');
      return { id, box: [r.left - l.left, r.top - l.top, r.width, r.height], hit: at ? Number(at.dataset.w) : 0 };
    });
  }, [LIST, ids]);
}

test('a long list keeps its buttons in blocks, in order and in place, found as before', async () => {
  const n = 3000;
  const cases = [
    { what: 'drawn from the top', then: [] },
    // Rows 1400.. are drawn first, those before them later, each going in
    // among blocks already full.
    { what: 'drawn from the middle', then: [changes([scrollTo(1400, n)])] },
  ];
  for (const c of cases) {
    const page = await scriptedPage();
    try {
      await deliver(page, [snapshot(n), ...c.then], []);
      await waitAllThere(page, range(FIRST, FIRST + n));
      let kids = await childrenOf(page, SHEET);
      assert.deepEqual(kids.ids, range(FIRST, FIRST + n), `${c.what}: in the order they arrived`);
      assert.equal(kids.direct, 0, `${c.what}: every button is in a block`);
      assert.ok(kids.sizes.length >= n / 256 && kids.sizes.every((k) => k <= 256), `${c.what}: blocks ${kids.sizes}`);
      assert.equal(kids.marked, 0, `${c.what}: a block has no role, name or window id`);
      assert.ok(kids.boxes.every(([w, h]) => w === 0 && h === 0), `${c.what}: a block takes no room`);
      assert.equal(kids.clips, 'hidden', `${c.what}: the sheet clips its children, as any window with children`);

      // In place, before and after scrolling, and the pointer finds them;
      // those scrolled away are cut off by the list.
      const top = c.then.length ? 1400 : 0;
      for (const [row, ids] of [[top, range(FIRST + top, FIRST + top + 5)], [2500, range(FIRST + 2500, FIRST + 2505)]]) {
        if (row !== top) await deliver(page, [changes([scrollTo(row, n)])], []);
        const got = await boxesOf(page, ids);
        assert.deepEqual(got, ids.map((id, k) => ({ id, box: [0, k * ROW, 200, ROW], hit: id })), `${c.what}: at row ${row}`);
      }
      const away = (await boxesOf(page, [FIRST]))[0];
      assert.notEqual(away.hit, FIRST, `${c.what}: a button scrolled away is cut off`);

      // A screen reader finds them by role and name, in order, and nothing
      // of the blocks.
      assert.equal(await page.getByRole('button', { name: '项1999', exact: true }).count(), 1, c.what);
      const spoken = (await page.locator(`#w${SHEET}`).ariaSnapshot()).split('\n');
      assert.deepEqual(spoken.slice(1), range(0, n).map((i) => `  - button "项${i}"`), `${c.what}: under ${spoken[0]}`);
      assert.match(spoken[0], /^- \w+:?$/, c.what);

      // A window destroyed in the middle goes; one added there goes after
      // those that arrived before it; the sheet built again (its style
      // made it another kind) keeps them all.
      const added = 9000;
      await deliver(page, [changes([
        win(added, SHEET, 'BUTTON', [0, 2501 * ROW, 200, 2502 * ROW], { style: WS_CHILD | BS_PUSHBUTTON, ctrlId: 5000, text: '新的', z: n }),
      ], [FIRST + 1500, FIRST + 2501])], []);
      const want = range(FIRST, FIRST + n).filter((id) => id !== FIRST + 1500 && id !== FIRST + 2501).concat([added]);
      await waitAllThere(page, want);
      kids = await childrenOf(page, SHEET);
      assert.deepEqual(kids.ids, want, `${c.what}: after a window went and one came`);
      assert.deepEqual((await boxesOf(page, [added]))[0], { id: added, box: [0, ROW, 200, ROW], hit: added }, c.what);
      await deliver(page, [changes([win(SHEET, LIST, 'STATIC', [0, -2500 * ROW, 220, 500 * ROW])])], []);
      kids = await childrenOf(page, SHEET);
      assert.deepEqual(kids.ids, want, `${c.what}: the sheet built again`);
      assert.equal(kids.direct, 0, `${c.what}: still in blocks`);
      assert.equal(await page.getByRole('button', { name: '新的', exact: true }).count(), 1, c.what);
      assert.deepEqual(page.pageErrors, [], c.what);
    } finally {
      await page.context().close();
    }
  }
});

test('a radio group whose buttons lie in two blocks of a long list is one group', async () => {
  const WS_GROUP = 0x00020000;
  const BS_AUTORADIOBUTTON = 0x9;
  const n = 600;
  const radios = [255, 256, 257];  // the first block holds rows 0..255
  const s = snapshot(n);
  for (const [k, row] of radios.entries()) {
    Object.assign(s.windows[4 + row], { style: WS_CHILD | BS_AUTORADIOBUTTON | (k === 0 ? WS_GROUP : 0), text: `选${k}`, check: k === 1 ? 1 : 0 });
  }
  // The button after them starts another group.
  s.windows[4 + 258].style |= WS_GROUP;
  const page = await scriptedPage();
  try {
    await deliver(page, [s], []);
    await waitAllThere(page, range(FIRST, FIRST + n));
    const blocks = await page.$eval(`#w${SHEET}`, (el, ids) => ids.map((id) => {
      const b = document.getElementById('w' + id).parentNode;
      return b.classList.contains('kids-block') ? [...el.children].indexOf(b) : -1;
    }), radios.map((r) => FIRST + r));
    assert.ok(blocks.every((b) => b >= 0) && new Set(blocks).size === 2, `in two blocks: ${blocks}`);
    await deliver(page, [changes([scrollTo(250, n)])], []);
    await page.waitForFunction(() => document.querySelectorAll('[role="radiogroup"]').length === 1);
    assert.equal(await page.getAttribute('[role="radiogroup"]', 'aria-owns'), radios.map((r) => `w${FIRST + r}`).join(' '));
    const snap = await page.locator(`#w${SHEET}`).ariaSnapshot();
    assert.ok(snap.includes('  - radiogroup:\n    - radio "选0"\n    - radio "选1" [checked]\n    - radio "选2"\n  - button "项258"'), snap.slice(0, 2000));
    assert.deepEqual(page.pageErrors, []);
  } finally {
    await page.context().close();
  }
});
