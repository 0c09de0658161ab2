// Browser tests of velk-client: the system's Chromium, driven by Playwright,
// against a velk-client that runs the test plug-in (VELKPlug_Test) on a
// random port. Started by run.sh (CTest label "browser").
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  BIN_DIR, ARTIFACTS, startHost, launchBrowser, newPage, openPage, ctrl, clickWindow, waitText, waitValue, textOf, request,
} = require('./support/host');

let host = null;
let url = '';
let port = 0;
let token = '';
let browser = null;
let page = null;

// What the host printed, and the page's errors after it.
const hostLog = () => host.log() + page.pageErrors.map((e) => `\n[page error] ${e}`).join('');

const cookie = () => `velk_token_${port}=${token}`;
const wsUpgrade = (headers) => ({
  path: '/ws',
  headers: {
    Host: `127.0.0.1:${port}`,
    Connection: 'Upgrade',
    Upgrade: 'websocket',
    'Sec-WebSocket-Version': '13',
    'Sec-WebSocket-Key': Buffer.from('0123456789abcdef').toString('base64'),
    ...headers,
  },
});

// ---- the page -----------------------------------------------------------------

const IDC = {
  MSGBOX: 1001, EDIT: 1002, IP: 1003, COMBO: 1004, BUSY: 1005, COUNT_TEXT: 1006, COUNT: 1007,
  NUMBER: 1008, TITLE: 1010, CHECK: 1011, RADIO_AUTO: 1012, RADIO_FIXED: 1013, IMAGE_BUTTON: 1014,
  PICTURE: 1015, ECHO: 1018, BACK: 1019, COMBO_TEXT: 1020,
};

async function countNow() {
  const t = await textOf(page, `${ctrl(IDC.COUNT_TEXT)} .lbl`);
  const m = /(\d+)$/.exec(t);
  return m ? Number(m[1]) : NaN;
}

before(async () => {
  assert.ok(BIN_DIR, 'VELK_BIN_DIR is not set (run through run.sh)');
  host = await startHost(['--plugin', 'VELKPlug_Test']);
  ({ url, port, token } = host);
  browser = await launchBrowser();
  page = await openPage(browser, url);
  await waitText(page, `${ctrl(IDC.COUNT_TEXT)} .lbl`, '点击：0');
});

after(async () => {
  if (browser) await browser.close();
  if (host) await host.end();
});

// ---- drawing ----------------------------------------------------------------------

test('the frame, the page and every control are drawn from the host state', async () => {
  assert.equal(await textOf(page, '.frame .title .product'), '网络工具');
  assert.equal(await textOf(page, '.frame .title .page'), '测试页面');
  assert.equal(new URL(page.url()).search, '', 'the token is taken out of the address bar');

  const pageBg = await page.$eval('.frame > .dlg', (el) => getComputedStyle(el).backgroundImage);
  assert.match(pageBg, /\/res\/VELKPlug_Test\/13302\.png/);
  const buttonBg = await page.$eval(ctrl(IDC.IMAGE_BUTTON), (el) => getComputedStyle(el).backgroundImage);
  assert.match(buttonBg, /\/res\/VELKPlug_Test\/13391\.png/);
  assert.equal(await textOf(page, `${ctrl(IDC.IMAGE_BUTTON)} .cap`), '启用配置');
  assert.equal(await page.$eval(`${ctrl(IDC.IMAGE_BUTTON)} .cap`, (el) => getComputedStyle(el).color), 'rgb(255, 255, 255)');

  const title = await page.$eval(ctrl(IDC.TITLE), (el) => ({ color: getComputedStyle(el).color, weight: getComputedStyle(el).fontWeight }));
  assert.equal(title.color, 'rgb(30, 136, 229)');
  assert.ok(Number(title.weight) >= 600);

  const picture = await page.$eval(`${ctrl(IDC.PICTURE)} img`, (img) => img.complete && img.naturalWidth);
  assert.equal(picture, 32, 'the picture static shows its PNG');

  const fields = await page.$$eval(`${ctrl(IDC.IP)} .ipfield input`, (els) => els.map((e) => e.value));
  assert.deepEqual(fields, ['192', '168', '1', '10']);
  assert.equal(await page.$$eval(`${ctrl(IDC.IP)} .dot`, (els) => els.filter((e) => !e.hidden).length), 3);
  assert.equal(await textOf(page, `${ctrl(IDC.COMBO)} .txt`), '本地连接');
  assert.ok(await page.$eval(ctrl(IDC.RADIO_AUTO), (el) => el.classList.contains('checked')));
  assert.ok(await page.$eval(ctrl(1017), (el) => el.querySelector('input').disabled), 'the disabled edit is disabled');

  const font = await page.$eval(ctrl(IDC.EDIT), (el) => getComputedStyle(el).fontFamily);
  assert.match(font, /^"?微软雅黑"?, "Noto Sans CJK SC", "WenQuanYi Zen Hei", sans-serif$/);

  const img = await page.evaluate(async () => {
    const r = await fetch('/res/VELKPlug_Test/13302.png');
    return { status: r.status, type: r.headers.get('content-type'), cache: r.headers.get('cache-control') };
  });
  assert.deepEqual(img, { status: 200, type: 'image/png', cache: 'private, max-age=86400' });

  fs.mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: path.join(ARTIFACTS, 'frontend-page.png') });
});

// ---- input -------------------------------------------------------------------------

test('the image button shows its hover and pressed looks and loses them after', async () => {
  const button = ctrl(IDC.IMAGE_BUTTON);
  const bg = () => page.$eval(button, (el) => getComputedStyle(el).backgroundImage);
  const box = await page.locator(button).boundingBox();
  await page.mouse.move(box.x + 5, box.y + 5);
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 3 });
  await page.waitForFunction((s) => /13390\.png/.test(getComputedStyle(document.querySelector(s)).backgroundImage), button);
  await page.mouse.down();
  await page.waitForFunction((s) => /13389\.png/.test(getComputedStyle(document.querySelector(s)).backgroundImage), button);
  await page.mouse.up();
  await page.waitForFunction((s) => /13390\.png/.test(getComputedStyle(document.querySelector(s)).backgroundImage), button);
  await page.mouse.move(box.x + box.width + 60, box.y + box.height + 40, { steps: 3 });
  await page.waitForFunction((s) => /13391\.png/.test(getComputedStyle(document.querySelector(s)).backgroundImage), button);
  assert.match(await bg(), /13391\.png/);
});

test('property lists that come as references to the message\'s table are drawn as inline ones', async () => {
  // Every whole window's props go into the message's table, one entry per
  // distinct list, and the window names its entry: the form the host uses
  // for a list that several windows hold.
  const byReference = (text) => {
    const m = JSON.parse(text);
    const list = m.t === 'snapshot' ? m.windows : m.t === 'changes' ? m.changed : null;
    if (!list) return text;
    const sets = [];
    const index = new Map();
    for (const w of list) {
      if (w.cls === undefined || !w.props || Object.keys(w.props).length === 0) continue;
      const key = JSON.stringify(w.props);
      if (!index.has(key)) { index.set(key, sets.length); sets.push(w.props); }
      delete w.props;
      w.propSet = index.get(key);
    }
    if (sets.length === 0) return text;
    m.propSets = sets;
    return JSON.stringify(m);
  };
  const other = await newPage(browser);
  let rewritten = 0;
  await other.routeWebSocket(/\/ws/, (ws) => {
    const server = ws.connectToServer();
    server.onMessage((text) => {
      const out = byReference(text);
      if (out !== text) ++rewritten;
      ws.send(out);
    });
    ws.onMessage((text) => server.send(text));
  });
  try {
    await other.goto(url);
    await other.waitForSelector('.frame .dlg');
    assert.ok(rewritten >= 1, 'the snapshot came by reference');
    const button = ctrl(IDC.IMAGE_BUTTON);
    const bg = (s) => other.$eval(s, (el) => getComputedStyle(el).backgroundImage);
    // The whole snapshot is drawn at once.
    assert.match(await bg(button), /\/res\/VELKPlug_Test\/13391\.png/);
    assert.equal(await other.$eval(`${button} .cap`, (el) => el.textContent), '启用配置');
    assert.equal(await other.$eval(`${button} .cap`, (el) => getComputedStyle(el).color), 'rgb(255, 255, 255)');
    assert.match(await bg('.frame > .dlg'), /\/res\/VELKPlug_Test\/13302\.png/);
    const title = await other.$eval(ctrl(IDC.TITLE), (el) => getComputedStyle(el).color);
    assert.equal(title, 'rgb(30, 136, 229)');
    const picture = await other.$eval(`${ctrl(IDC.PICTURE)} img`, (img) => img.complete && img.naturalWidth);
    assert.equal(picture, 32, 'the picture static shows its PNG');

    // A change of one property of a window whose list came by reference
    // merges into it (hover look), and the others keep theirs.
    const box = await other.locator(button).boundingBox();
    await other.mouse.move(box.x + 5, box.y + 5);
    await other.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 3 });
    await other.waitForFunction((s) => /13390\.png/.test(getComputedStyle(document.querySelector(s)).backgroundImage), button);
    assert.equal(await other.$eval(`${button} .cap`, (el) => el.textContent), '启用配置');
    await other.mouse.move(box.x + box.width + 60, box.y + box.height + 40, { steps: 3 });
    await other.waitForFunction((s) => /13391\.png/.test(getComputedStyle(document.querySelector(s)).backgroundImage), button);
    assert.deepEqual(other.pageErrors, []);
  } finally {
    await other.context().close();
  }
});

test('a click on a push button runs its handler', async () => {
  const before0 = await countNow();
  for (let i = 0; i < 3; ++i) await clickWindow(page, ctrl(IDC.COUNT));
  await waitText(page, `${ctrl(IDC.COUNT_TEXT)} .lbl`, `点击：${before0 + 3}`);
});

test('typing goes through the host: plain keys, Backspace, Chinese by insertText, a selection replaced', async () => {
  const input = `${ctrl(IDC.EDIT)} input`;
  await clickWindow(page, ctrl(IDC.EDIT));
  await page.waitForFunction((s) => document.activeElement === document.querySelector(s), input);
  await page.keyboard.type('abc');
  await waitValue(page, input, 'abc');
  await page.keyboard.press('Backspace');
  await waitValue(page, input, 'ab');
  // The input-method path: text arrives as a whole, not as key presses.
  await page.keyboard.insertText('网络配置');
  await waitValue(page, input, 'ab网络配置');
  await waitText(page, `${ctrl(IDC.ECHO)} .lbl`, '输入：ab网络配置');
  await page.keyboard.press('Home');
  await page.keyboard.insertText('中');
  await waitValue(page, input, '中ab网络配置');
  // Select "ab" (UTF-16 offsets 1..3, after a double-byte character in GBK) and replace it.
  await page.$eval(input, (el) => el.setSelectionRange(1, 3));
  await page.keyboard.insertText('文');
  await waitValue(page, input, '中文网络配置');
  await waitText(page, `${ctrl(IDC.ECHO)} .lbl`, '输入：中文网络配置');
  const caret = await page.$eval(input, (el) => [el.selectionStart, el.selectionEnd]);
  assert.deepEqual(caret, [2, 2], 'the caret is where the host put it');
});

test('a composition of an input method is typed when it ends', async () => {
  const input = `${ctrl(IDC.EDIT)} input`;
  await clickWindow(page, ctrl(IDC.EDIT));
  await page.keyboard.press('End');
  const before0 = await page.$eval(input, (el) => el.value);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Input.imeSetComposition', { text: 'wang', selectionStart: 4, selectionEnd: 4 });
  await cdp.send('Input.insertText', { text: '网' });
  await waitValue(page, input, before0 + '网');
  await cdp.detach();
});

test('a character without a GBK form is refused with a message and nothing is typed', async () => {
  const input = `${ctrl(IDC.EDIT)} input`;
  await clickWindow(page, ctrl(IDC.EDIT));
  const before0 = await page.$eval(input, (el) => el.value);
  await page.keyboard.insertText('😀');
  await page.waitForSelector('#toast:not([hidden])');
  assert.match(await textOf(page, '#toast'), /GBK/);
  await page.keyboard.insertText('x');
  await waitValue(page, input, before0 + 'x');
});

test('the digits-only field keeps digits only', async () => {
  const input = `${ctrl(IDC.NUMBER)} input`;
  await clickWindow(page, ctrl(IDC.NUMBER));
  await page.keyboard.type('a1b2c3');
  await waitValue(page, input, '123');
});

test('the IP address control: four fields, dots, auto-advance', async () => {
  const fields = `${ctrl(IDC.IP)} .ipfield input`;
  const first = page.locator(fields).first();
  await first.click();
  await first.evaluate((el) => el.setSelectionRange(0, el.value.length));
  await page.keyboard.type('10.20.30.40');
  await page.waitForFunction((s) => [...document.querySelectorAll(s)].map((e) => e.value).join('.') === '10.20.30.40',
    fields);
  const focusedIndex = await page.$$eval(fields, (els) => els.indexOf(document.activeElement));
  assert.equal(focusedIndex, 3, 'the focus moved on to the last field');
});

test('the combo box lists its lines and a choice reaches the page', async () => {
  await clickWindow(page, ctrl(IDC.COMBO));
  await page.waitForSelector(`${ctrl(IDC.COMBO)} .list:not([hidden])`);
  const items = await page.$$eval(`${ctrl(IDC.COMBO)} .item`, (els) => els.map((e) => e.textContent));
  assert.deepEqual(items, ['本地连接', '无线网络连接', 'Ethernet 2']);
  await page.click(`${ctrl(IDC.COMBO)} .item >> text=无线网络连接`);
  await waitText(page, `${ctrl(IDC.COMBO)} .txt`, '无线网络连接');
  await waitText(page, `${ctrl(IDC.COMBO_TEXT)} .lbl`, '选择：无线网络连接');
  assert.equal(await page.$(`${ctrl(IDC.COMBO)} .list:not([hidden])`), null);
});

test('check box and radio buttons follow the host', async () => {
  await clickWindow(page, ctrl(IDC.CHECK));
  await page.waitForSelector(`${ctrl(IDC.CHECK)}.checked`);
  await clickWindow(page, ctrl(IDC.RADIO_FIXED));
  await page.waitForSelector(`${ctrl(IDC.RADIO_FIXED)}.checked`);
  assert.equal(await page.$eval(ctrl(IDC.RADIO_AUTO), (el) => el.classList.contains('checked')), false);
  await clickWindow(page, ctrl(IDC.CHECK));
  await page.waitForSelector(`${ctrl(IDC.CHECK)}:not(.checked)`);
});

test('Tab moves the focus in the host and the DOM focus follows', async () => {
  await clickWindow(page, ctrl(IDC.EDIT));
  await page.waitForFunction((s) => document.activeElement === document.querySelector(s), `${ctrl(IDC.EDIT)} input`);
  await page.keyboard.press('Tab');
  await page.waitForFunction((s) => document.activeElement === document.querySelector(s), `${ctrl(IDC.NUMBER)} input`);
  await page.keyboard.press('Shift+Tab');
  await page.waitForFunction((s) => document.activeElement === document.querySelector(s), `${ctrl(IDC.EDIT)} input`);
});

test('a message box is shown modal over a dimmed frame and closed', async () => {
  await clickWindow(page, ctrl(IDC.MSGBOX));
  await page.waitForSelector('.dlg.msgbox.warning');
  await page.waitForSelector('.dim');
  assert.match(await textOf(page, '.dlg.msgbox'), /这是一条测试消息。/);
  assert.equal(await page.$eval('.dlg.msgbox img', (i) => i.complete && i.naturalWidth), 32, 'the warning icon');
  if (ARTIFACTS) await page.screenshot({ path: path.join(ARTIFACTS, 'frontend-msgbox.png') });

  // The page behind takes no input while the box is up.
  const count0 = await countNow();
  const box = await page.locator(ctrl(IDC.COUNT)).boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await page.locator('.dlg.msgbox .push', { hasText: '确定' }).click();
  await page.waitForSelector('.dlg.msgbox', { state: 'detached' });
  await page.waitForSelector('.dim', { state: 'detached' });
  await clickWindow(page, ctrl(IDC.COUNT));
  await waitText(page, `${ctrl(IDC.COUNT_TEXT)} .lbl`, `点击：${count0 + 1}`);

  // Enter closes it too: the OK button is the default one and has the focus.
  await clickWindow(page, ctrl(IDC.MSGBOX));
  await page.waitForSelector('.dlg.msgbox');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.dlg.msgbox', { state: 'detached' });
});

test('the busy overlay keeps turning while the UI thread is blocked', async () => {
  await clickWindow(page, ctrl(IDC.BUSY));
  await page.waitForSelector('.radar .sweep');
  if (ARTIFACTS) await page.screenshot({ path: path.join(ARTIFACTS, 'frontend-busy.png') });
  // Two looks at the sweep a few frames apart, taken in the page at once,
  // with whether the handler was still blocking at the second: on a slow
  // machine the handler may end first, and then that pair proves nothing.
  const look = () => page.evaluate((countSel) => new Promise((resolve) => {
    const sweep = document.querySelector('.radar .sweep');
    if (!sweep) { resolve(null); return; }
    const a = getComputedStyle(sweep).transform;
    let frames = 0;
    const next = () => {
      if (++frames < 10) { requestAnimationFrame(next); return; }
      const still = document.querySelector('.radar .sweep') === sweep &&
        document.querySelector(countSel).textContent !== '忙碌结束';
      resolve({ a, b: getComputedStyle(sweep).transform, still });
    };
    requestAnimationFrame(next);
  }), `${ctrl(IDC.COUNT_TEXT)} .lbl`);
  let seen = await look();
  while (seen && !seen.still) {
    // The handler ended before the second look: block it again.
    await waitText(page, `${ctrl(IDC.COUNT_TEXT)} .lbl`, '忙碌结束');
    await page.waitForSelector('.radar', { state: 'detached' });
    await clickWindow(page, ctrl(IDC.BUSY));
    await page.waitForSelector('.radar .sweep');
    seen = await look();
  }
  assert.ok(seen, 'the overlay was up');
  assert.match(seen.a, /^matrix\(/);
  assert.notEqual(seen.a, seen.b, 'the sweep moved while the UI thread was blocked');
  await waitText(page, `${ctrl(IDC.COUNT_TEXT)} .lbl`, '忙碌结束');
  await page.waitForSelector('.radar', { state: 'detached' });
});

test('the back link leaves the page and it can be opened again', async () => {
  await clickWindow(page, ctrl(IDC.BACK));
  await page.waitForSelector('.frame > .dlg', { state: 'detached' });
  await page.locator('.push', { hasText: '重新打开' }).waitFor();
  assert.equal(await textOf(page, '.frame .title .page'), '');
  await page.locator('.push', { hasText: '重新打开' }).click();
  await page.waitForSelector('.frame > .dlg');
  await waitText(page, `${ctrl(IDC.COUNT_TEXT)} .lbl`, '点击：0');
  assert.equal(await textOf(page, '.frame .title .page'), '测试页面');
});

// ---- security ----------------------------------------------------------------------

test('requests without the right token, Host or Origin are refused', async () => {
  const host = `127.0.0.1:${port}`;
  const cases = [
    { name: 'no token', opts: { path: '/', headers: { Host: host } }, status: 403 },
    { name: 'no token for a script', opts: { path: '/app.js', headers: { Host: host } }, status: 403 },
    { name: 'wrong token', opts: { path: `/?token=${'0'.repeat(64)}`, headers: { Host: host } }, status: 403 },
    { name: 'wrong token with a good cookie', opts: { path: `/?token=${'0'.repeat(64)}`, headers: { Host: host, Cookie: cookie() } }, status: 403 },
    { name: 'image without token', opts: { path: '/res/VELKPlug_Test/13302.png', headers: { Host: host } }, status: 403 },
    { name: 'foreign Host (DNS rebinding)', opts: { path: `/?token=${token}`, headers: { Host: `evil.example:${port}` } }, status: 403 },
    { name: 'Host of another port', opts: { path: `/?token=${token}`, headers: { Host: `127.0.0.1:${port + 1}` } }, status: 403 },
    { name: 'foreign Origin', opts: { path: '/app.js', headers: { Host: host, Cookie: cookie(), Origin: 'http://evil.example' } }, status: 403 },
    { name: 'WebSocket without token', opts: wsUpgrade({}), status: 403 },
    { name: 'WebSocket from a foreign Origin', opts: wsUpgrade({ Cookie: cookie(), Origin: 'http://evil.example' }), status: 403 },
    { name: 'WebSocket with a foreign Host', opts: wsUpgrade({ Cookie: cookie(), Host: `evil.example:${port}` }), status: 403 },
    { name: 'POST', opts: { method: 'POST', path: '/', headers: { Host: host, Cookie: cookie() } }, status: 405 },
    { name: 'huge header', opts: { path: '/', headers: { Host: host, Cookie: cookie(), 'X-Big': 'x'.repeat(20000) } }, status: 431 },
    { name: 'unknown path', opts: { path: '/etc/passwd', headers: { Host: host, Cookie: cookie() } }, status: 404 },
    { name: 'image of no module', opts: { path: '/res/nothing.dll/1.png', headers: { Host: host, Cookie: cookie() } }, status: 404 },
  ];
  for (const c of cases) {
    const r = await request(port, c.opts);
    assert.equal(r.status, c.status, c.name);
    assert.ok(!r.upgraded || r.status !== 101, `${c.name}: no upgrade`);
  }

  const good = await request(port, { path: `/?token=${token}`, headers: { Host: host } });
  assert.equal(good.status, 200);
  assert.match(good.headers['content-security-policy'], /default-src 'self'/);
  assert.doesNotMatch(good.headers['content-security-policy'], /unsafe-inline/);
  assert.equal(good.headers['x-content-type-options'], 'nosniff');
  assert.equal(good.headers['referrer-policy'], 'no-referrer');
  const setCookie = String(good.headers['set-cookie']);
  assert.match(setCookie, new RegExp(`velk_token_${port}=${token}`));
  assert.match(setCookie, /HttpOnly/);
  assert.match(setCookie, /SameSite=Strict/);
  const byLocalhost = await request(port, { path: '/app.js', headers: { Host: `localhost:${port}`, Cookie: cookie() } });
  assert.equal(byLocalhost.status, 200);
  const upgrade = await request(port, wsUpgrade({ Cookie: cookie(), Origin: `http://127.0.0.1:${port}` }));
  assert.equal(upgrade.status, 101, 'the right origin is let in');
});

test('every script of the front end is a module served as JavaScript, and only with the token', async () => {
  const scripts = await page.evaluate(() => performance.getEntriesByType('resource')
    .map((e) => new URL(e.name).pathname).filter((p) => p.endsWith('.js')));
  assert.ok(scripts.includes('/app.js') && scripts.length > 1, `the page loaded its modules: ${scripts.join(' ')}`);
  const own = `127.0.0.1:${port}`;
  for (const p of scripts) {
    const good = await request(port, { path: p, headers: { Host: own, Cookie: cookie() } });
    assert.equal(good.status, 200, p);
    assert.match(good.headers['content-type'], /^text\/javascript\b/, p);
    const refused = [
      { name: 'without the token', headers: { Host: own } },
      { name: 'from a foreign Origin', headers: { Host: own, Cookie: cookie(), Origin: 'http://evil.example' } },
      { name: 'for a foreign Host', headers: { Host: `evil.example:${port}`, Cookie: cookie() } },
    ];
    for (const c of refused) assert.equal((await request(port, { path: p, headers: c.headers })).status, 403, `${p} ${c.name}`);
  }
});

test('idle connections that say nothing do not lock the browser out', async () => {
  const net = require('node:net');
  const idle = [];
  for (let i = 0; i < 80; ++i) {
    idle.push(await new Promise((resolve, reject) => {
      const sock = net.connect({ host: '127.0.0.1', port }, () => resolve(sock));
      sock.on('error', () => {});
      sock.once('error', reject);
    }));
  }
  try {
    const r = await request(port, { path: '/app.js', headers: { Host: `127.0.0.1:${port}`, Cookie: cookie() } });
    assert.equal(r.status, 200);
    const count0 = await countNow();
    await clickWindow(page, ctrl(IDC.COUNT));
    await waitText(page, `${ctrl(IDC.COUNT_TEXT)} .lbl`, `点击：${count0 + 1}`);
  } finally {
    for (const sock of idle) sock.destroy();
  }
  assert.match(hostLog(), /gives way/);
});

test('bad WebSocket messages are refused and the host keeps serving', async () => {
  const result = await page.evaluate(() => new Promise((resolve) => {
    const out = { errors: [], closeCode: 0 };
    const a = new WebSocket(`ws://${location.host}/ws`);
    a.onmessage = (e) => {
      const m = JSON.parse(e.data);
      if (m.t === 'snapshot') {
        a.send('{not json');
        a.send('{"t":"mouse","kind":"down","hwnd":"x","x":1,"y":1}');
        a.send('{"t":"mouse","kind":"down","hwnd":123456789,"x":1,"y":1,"seq":5}');
        a.send('{"t":"key","vk":9e999}');
        a.send('[[[[[[[[[[]]]]]]]]]]');
        a.send(new Uint8Array([1, 2, 3]));
        a.send('x'.repeat(70 * 1024));  // over the limit: refused, the connection stays
        a.send('{"t":"choose","hwnd":1,"index":0,"seq":9}');
      } else if (m.t === 'error') {
        out.errors.push(m.message);
        if (out.errors.length === 8) {
          // Far over the limit: the connection is failed.
          a.send('y'.repeat(300 * 1024));
        }
      }
    };
    a.onclose = (e) => { out.closeCode = e.code; resolve(out); };
    setTimeout(() => resolve(out), 8000);
  }));
  const all = result.errors.join('\n');
  assert.equal(result.errors.length, 8, all);
  assert.match(result.errors[0], /not valid JSON/);
  assert.match(result.errors[1], /"hwnd" must be an integer/);
  assert.match(all, /there is no window 123456789/);
  assert.match(all, /nested too deeply/);
  assert.match(all, /binary messages are not accepted/);
  assert.match(all, /message too large/);
  assert.match(all, /there is no window 1\b/);
  assert.ok(result.closeCode === 1009 || result.closeCode === 1006, `closed with ${result.closeCode}`);
  assert.match(hostLog(), /message refused: message is not valid JSON/);
  assert.match(hostLog(), /far larger than the limit/);

  // The page's own connection and the host are unharmed.
  const count0 = await countNow();
  await clickWindow(page, ctrl(IDC.COUNT));
  await waitText(page, `${ctrl(IDC.COUNT_TEXT)} .lbl`, `点击：${count0 + 1}`);
  assert.equal(host.proc.exitCode, null, 'velk-client still runs');
});

test('a second tab gets its own snapshot, and a tab reconnects after its connection drops', async () => {
  const other = await page.context().newPage();
  other.setDefaultTimeout(0);
  const sockets = [];
  await other.routeWebSocket(/\/ws/, (ws) => {
    ws.connectToServer();
    sockets.push(ws);
  });
  await other.goto(`http://127.0.0.1:${port}/`);
  await other.waitForSelector('.frame .dlg');
  const otherCount = () => other.$eval(`${ctrl(IDC.COUNT_TEXT)} .lbl`, (el) => el.textContent);
  const waitOther = (t) => other.waitForFunction(([s, v]) => {
    const el = document.querySelector(s);
    return !!el && el.textContent === v;
  }, [`${ctrl(IDC.COUNT_TEXT)} .lbl`, t]);

  // Both tabs see a change made in one of them.
  const count0 = await countNow();
  await clickWindow(page, ctrl(IDC.COUNT));
  await waitOther(`点击：${count0 + 1}`);

  // The connection drops: the tab says so, connects again and is up to date.
  sockets[0].close({ code: 1001, reason: 'test' });
  await other.waitForSelector('#status:not([hidden])');
  assert.match(await other.$eval('#status', (el) => el.textContent), /重新连接/);
  await clickWindow(page, ctrl(IDC.COUNT));  // a change while it is away
  await other.waitForSelector('#status[hidden]', { state: 'attached' });
  await waitOther(`点击：${count0 + 2}`);
  assert.ok(sockets.length >= 2, 'it connected again');
  assert.equal(await otherCount(), `点击：${count0 + 2}`);
  await other.close();
});

test('start-up errors are told plainly and end with an error status', async () => {
  const { spawnSync } = require('node:child_process');
  const run = (args) => spawnSync(path.join(BIN_DIR, 'velk-client'), args, { encoding: 'utf8', timeout: 15000 });
  const cases = [
    { args: ['--plugin', 'VELKPlug_Nothing'], status: 1, message: /the plug-in VELKPlug_Nothing was not found/ },
    { args: ['--plugin', 'VELKResource_V9.dll'], status: 1, message: /has no export PlugCreate/ },
    { args: ['--plugin', 'VELKPlug_Test', '--listen', `127.0.0.1:${port}`], status: 1, message: new RegExp(`port ${port} on 127.0.0.1 is in use`) },
    { args: ['--bogus'], status: 2, message: /unknown argument "--bogus"/ },
    { args: ['--dpi', '9999'], status: 2, message: /--dpi wants a number/ },
    { args: ['--app-dir', '/nonexistent/velk'], status: 2, message: /does not exist/ },
  ];
  for (const c of cases) {
    const r = run(c.args);
    assert.equal(r.status, c.status, `${c.args.join(' ')}: ${r.stderr}`);
    assert.match(r.stderr, c.message, c.args.join(' '));
    assert.doesNotMatch(r.stdout, /serving on/, c.args.join(' '));
  }
});

test('velk-client stops cleanly on SIGTERM', async () => {
  host.proc.kill('SIGTERM');
  const r = await Promise.race([host.exited, new Promise((res) => setTimeout(() => res(null), 5000))]);
  assert.ok(r, 'velk-client ended');
  assert.equal(r.code, 0, hostLog());
});
