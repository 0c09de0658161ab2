// How the page looks in the browser: the faces that draw the named fonts,
// the combo box's list in whole lines, the connection banner beside the
// frame instead of over it, and a tab smaller than the frame that scrolls.
// Against the test plug-in, and the real page in the sandbox (root only).
// Started by run.sh (CTest label "browser").
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  BIN_DIR, isRoot, startHost, launchBrowser, newPage, openPage, ctrl, clickWindow, artifact,
} = require('./support/host');

const whyNoSandbox = !isRoot() ? 'needs root (network namespaces)'
  : !fs.existsSync(path.join(BIN_DIR || '', 'VELKPlug_TcpipConfig.so')) ? 'the page module is not built' : '';

// The faces Chromium really drew an element's text with.
async function drawnFaces(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    assert.ok(nodeId, `no element for ${selector}`);
    const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
    return fonts.map((f) => f.familyName);
  } finally {
    await cdp.detach();
  }
}

// The open list of a combo box: its height, its lines' heights, and how
// much of each line shows.
function openList(page, combo) {
  return page.$eval(`${combo} .list`, (list) => {
    const box = list.getBoundingClientRect();
    const lines = [...list.querySelectorAll('.item')].map((it) => {
      const r = it.getBoundingClientRect();
      return { text: it.textContent, height: r.height, shown: Math.max(0, Math.min(r.bottom, box.bottom) - Math.max(r.top, box.top)) };
    });
    return { height: list.clientHeight, lines };
  });
}

function assertWholeLines(list, name) {
  const h = list.lines[0].height;
  assert.ok(h > 0, `${name}: its lines have a height`);
  assert.ok(list.lines.every((l) => l.height === h), `${name}: every line is as high as the first`);
  assert.equal(list.height % h, 0, `${name}: the list (${list.height} px) is a whole number of ${h}-pixel lines`);
  for (const l of list.lines) {
    assert.ok(l.shown === 0 || l.shown === h, `${name}: "${l.text}" is shown whole or not at all (${l.shown} of ${h} px)`);
  }
}

// ---- the test plug-in --------------------------------------------------------------

let host = null;
let browser = null;

before(async () => {
  assert.ok(BIN_DIR, 'VELK_BIN_DIR is not set (run through run.sh)');
  host = await startHost(['--plugin', 'VELKPlug_Test']);
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (host) await host.stop();
});

test('the combo box opens a list of whole lines', async () => {
  const page = await openPage(browser, host.url);
  try {
    const combo = `.frame ${ctrl(1004)}`;
    await clickWindow(page, combo);
    await page.waitForSelector(`${combo} .list:not([hidden])`);
    const list = await openList(page, combo);
    assertWholeLines(list, 'the test page\'s combo box');
    assert.deepEqual(list.lines.filter((l) => l.shown > 0).map((l) => l.text), ['本地连接', '无线网络连接', 'Ethernet 2']);
  } finally {
    await page.context().close();
  }
});

test('the connection banner lies above the frame and covers none of it', async () => {
  // A tab lower than the frame, so that the frame starts at the top.
  const page = await newPage(browser, { viewport: { width: 1000, height: 420 } });
  // The first connection reaches the host; the second is held without an
  // answer, so the banner stays up; the third reaches the host again.
  const routes = [];
  let held = null;
  const heldCame = new Promise((resolve) => { held = resolve; });
  await page.routeWebSocket(/\/ws/, (ws) => {
    routes.push(ws);
    if (routes.length === 2) held(ws); else ws.connectToServer();
  });
  try {
    await page.goto(host.url);
    await page.waitForSelector('.frame .dlg');
    await page.waitForSelector('#status', { state: 'hidden' });
    const frameAt = () => page.$eval('.frame', (el) => el.getBoundingClientRect().toJSON());
    const alone = await frameAt();

    await routes[0].close();
    await page.waitForSelector('#status:not([hidden])');
    const second = await heldCame;
    const banner = await page.$eval('#status', (el) => el.getBoundingClientRect().toJSON());
    const frame = await frameAt();
    const file = artifact('looks-banner.png');
    if (file) await page.screenshot({ path: file });
    assert.ok(banner.height > 0 && banner.bottom <= frame.top, `the banner (${banner.top}-${banner.bottom}) ends above the frame (from ${frame.top})`);
    const title = await page.$eval('.frame .title', (el) => el.getBoundingClientRect().toJSON());
    assert.ok(title.top >= banner.bottom, 'the frame\'s title is below the banner');
    assert.ok(frame.top >= alone.top, 'the frame moved down, not under the banner');

    await second.close();
    await page.waitForSelector('#status', { state: 'hidden' });
    assert.deepEqual(await frameAt(), alone, 'the frame is back where it was');
  } finally {
    await page.context().close();
  }
});

test('in a tab smaller than the frame the desk scrolls to every edge of it', async () => {
  const page = await openPage(browser, host.url, { viewport: { width: 600, height: 380 } });
  try {
    const at = () => page.evaluate(() => {
      const desk = document.getElementById('desk');
      const d = desk.getBoundingClientRect();
      const f = document.querySelector('.frame').getBoundingClientRect();
      return { left: f.left - d.left, top: f.top - d.top, right: f.right - d.left, bottom: f.bottom - d.top,
        width: desk.clientWidth, height: desk.clientHeight };
    });
    const start = await at();
    assert.ok(start.left >= 0 && start.top >= 0, `the frame starts inside the desk (${start.left}, ${start.top})`);
    assert.ok(start.right > start.width && start.bottom > start.height, 'the frame is larger than the tab');
    await page.$eval('#desk', (el) => { el.scrollLeft = el.scrollWidth; el.scrollTop = el.scrollHeight; });
    const end = await at();
    const file = artifact('looks-small-tab-scrolled.png');
    if (file) await page.screenshot({ path: file });
    assert.ok(end.right <= end.width && end.bottom <= end.height,
      `scrolled to the end, the frame's far corner (${end.right}, ${end.bottom}) is in the tab (${end.width} x ${end.height})`);
    assert.ok(end.width - end.right >= 4 && end.height - end.bottom >= 4, 'with a margin after it');
  } finally {
    await page.context().close();
  }
});

// ---- the real page ------------------------------------------------------------------

test('the real page: 宋体 in a serif face, 微软雅黑 in a sans one; the adapter list in whole lines',
  { skip: whyNoSandbox || false, timeout: 180000 }, async () => {
    const real = await startHost(['--sandbox']);
    const b = await launchBrowser();
    try {
      const page = await openPage(b, real.url);
      const combo = `.frame ${ctrl(13383)}`;
      await page.waitForFunction((s) => document.querySelector(s)?.textContent === 'eth0', `${combo} .txt`);
      const cases = [
        { what: 'a label (the dialog font, 宋体)', selector: `.frame ${ctrl(13360)} .lbl`, face: /^Noto Serif CJK SC$/ },
        { what: 'an image button\'s caption (宋体, bold)', selector: `.frame ${ctrl(13312)} .cap`, face: /^Noto Serif CJK SC/ },
        { what: 'the combo box (the entry font, 微软雅黑)', selector: `${combo} .txt`, face: /^Noto Sans CJK SC/ },
        { what: 'a check box (the entry font, 微软雅黑)', selector: `.frame ${ctrl(13323)} .lbl`, face: /^Noto Sans CJK SC/ },
      ];
      for (const c of cases) {
        const faces = await drawnFaces(page, c.selector);
        assert.ok(faces.length > 0 && faces.every((f) => c.face.test(f)), `${c.what}: drawn with ${faces.join(', ')}`);
      }

      await clickWindow(page, combo);
      await page.waitForSelector(`${combo} .list:not([hidden])`);
      const file = artifact('looks-real-combo.png');
      if (file) await page.screenshot({ path: file });
      const list = await openList(page, combo);
      assertWholeLines(list, 'the adapter list');
      assert.deepEqual(list.lines.filter((l) => l.shown > 0).map((l) => l.text), ['eth0', 'eth1', 'eth2']);
    } finally {
      await b.close();
      await real.stop();
    }
  });
