// Input is exact however far the host is: the test plug-in's page is
// reached through a proxy that holds every chunk 0, 50 or 150 ms each way
// (plus jitter), and at each distance the same table of scenarios types at
// full speed over selections made every way a browser offers (a drag, a
// double-click, Shift with Home and the arrows, Ctrl+A, a selection set by
// script), pastes, composes with an input method and moves between fields
// while typing. Nothing waits for a time: each scenario acts without
// pausing, then waits until the host has answered every input, and the
// fields must hold exactly what the same actions give on the spot.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startDelayProxy } = require('./support/delay-proxy');
const { startHost, launchBrowser, openPage, settle, ctrl, artifact } = require('./support/host');

const IDC = { EDIT: 1002, IP: 1003, NUMBER: 1008, ECHO: 1018 };
const EDIT = `${ctrl(IDC.EDIT)} input`;
const NUMBER = `${ctrl(IDC.NUMBER)} input`;
const IP_FIELDS = `${ctrl(IDC.IP)} .ipfield input`;

const DISTANCES = [
  { delayMs: 0, jitterMs: 0 },
  { delayMs: 50, jitterMs: 15 },
  { delayMs: 150, jitterMs: 40 },
];

// ---- actions ---------------------------------------------------------------------

const value = (page, sel) => page.$eval(sel, (el) => el.value);
const ipValue = (page) => page.$$eval(IP_FIELDS, (els) => els.map((e) => e.value).join('.'));

// The middle of `word` in a text field, in page coordinates, measured with
// the field's own font.
function wordPoint(page, selector, word, nth = 0) {
  return page.locator(selector).nth(nth).evaluate((el, w) => {
    const cs = getComputedStyle(el);
    const ctx = document.createElement('canvas').getContext('2d');
    ctx.font = `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
    const i = el.value.indexOf(w);
    if (i < 0) throw new Error(`"${w}" is not in "${el.value}"`);
    const x0 = ctx.measureText(el.value.slice(0, i)).width;
    const x1 = ctx.measureText(el.value.slice(0, i + w.length)).width;
    const r = el.getBoundingClientRect();
    const inner = r.width - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight) -
      parseFloat(cs.borderLeftWidth) - parseFloat(cs.borderRightWidth);
    let start = r.left + parseFloat(cs.paddingLeft) + parseFloat(cs.borderLeftWidth);
    if (cs.textAlign === 'center') start += (inner - ctx.measureText(el.value).width) / 2;
    else if (cs.textAlign === 'right' || cs.textAlign === 'end') start += inner - ctx.measureText(el.value).width;
    return { x: start + (x0 + x1) / 2 - el.scrollLeft, y: r.top + r.height / 2 };
  }, word);
}

async function doubleClickWord(page, selector, word, nth = 0) {
  const p = await wordPoint(page, selector, word, nth);
  await page.mouse.dblclick(p.x, p.y);
}

async function clickField(page, selector, nth = 0) {
  const box = await page.locator(selector).nth(nth).boundingBox();
  await page.mouse.click(box.x + box.width - 3, box.y + box.height / 2);
}

// Puts `text` into a field through the host and waits for it: the start of
// a scenario, not part of what it measures.
async function prepare(page, selector, text) {
  await clickField(page, selector);
  await page.keyboard.press('ControlOrMeta+A');
  if (text) await page.keyboard.insertText(text);
  else await page.keyboard.press('Backspace');
  await settle(page);
  assert.equal(await value(page, selector), text, `prepared ${selector}`);
}

async function prepareAddress(page, address) {
  const parts = address.split('.');
  for (let i = 0; i < 4; ++i) {
    await clickField(page, IP_FIELDS, i);
    await page.keyboard.press('ControlOrMeta+A');
    await page.keyboard.type(parts[i]);
    await settle(page);
  }
  assert.equal(await ipValue(page), address);
}

// Each scenario prepares its fields (waiting for the host), then acts at
// full speed without waiting, and returns what the fields must hold.
const SCENARIOS = [
  {
    name: 'a double-clicked word is replaced by what is typed',
    async run(page) {
      await prepare(page, EDIT, 'alpha beta');
      await doubleClickWord(page, EDIT, 'beta');
      await page.keyboard.type('gamma');
      return { [EDIT]: 'alpha gamma' };
    },
  },
  {
    name: 'a drag over the whole text is replaced',
    async run(page) {
      await prepare(page, EDIT, 'drag me');
      const box = await page.locator(EDIT).boundingBox();
      await page.mouse.move(box.x + box.width - 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + 1, box.y + box.height / 2, { steps: 4 });
      await page.mouse.up();
      await page.keyboard.type('xyz');
      return { [EDIT]: 'xyz' };
    },
  },
  {
    name: 'Shift+Home from the end selects the whole text',
    async run(page) {
      await prepare(page, EDIT, 'home run');
      await page.keyboard.press('End');
      await page.keyboard.press('Shift+Home');
      await page.keyboard.type('ok');
      return { [EDIT]: 'ok' };
    },
  },
  {
    name: 'Shift+Left three times selects the last three characters',
    async run(page) {
      await prepare(page, EDIT, 'abcdef');
      await page.keyboard.press('End');
      for (let i = 0; i < 3; ++i) await page.keyboard.press('Shift+ArrowLeft');
      await page.keyboard.type('XY');
      return { [EDIT]: 'abcXY' };
    },
  },
  {
    name: 'Ctrl+A right after typing selects what was typed too',
    async run(page) {
      await prepare(page, EDIT, 'old');
      await page.keyboard.type(' and more');
      await page.keyboard.press('ControlOrMeta+A');
      await page.keyboard.type('new');
      return { [EDIT]: 'new' };
    },
  },
  {
    name: 'a selection set by script replaces the right characters after a double-byte one',
    async run(page) {
      await prepare(page, EDIT, '中ab网');
      await page.$eval(EDIT, (el) => el.setSelectionRange(1, 3));
      await page.keyboard.insertText('文');
      await page.keyboard.type('!');
      return { [EDIT]: '中文!网' };
    },
  },
  {
    name: 'a selection made just before an answer arrives is kept',
    async run(page) {
      await prepare(page, EDIT, 'abcdefghij');
      // The selection is made in the same task as the host's next message
      // is taken in, before the browser could report it: the message must
      // not put the field's old caret back.
      await page.$eval(EDIT, (el) => {
        window.beforeNextMessage = () => el.setSelectionRange(0, 1);
      });
      await page.keyboard.press('Home');  // the answer moves the host's caret
      await page.waitForFunction(() => window.beforeNextMessage === null);
      await page.keyboard.type('X');
      return { [EDIT]: 'Xbcdefghij' };
    },
  },
  {
    name: 'Home then typing goes in front, whatever is still on its way',
    async run(page) {
      await prepare(page, EDIT, '');
      await page.keyboard.type('world');
      await page.keyboard.press('Home');
      await page.keyboard.type('hello ');
      return { [EDIT]: 'hello world' };
    },
  },
  {
    name: 'the port: a double-clicked 8080 becomes 3128',
    async run(page) {
      await prepare(page, NUMBER, '8080');
      await doubleClickWord(page, NUMBER, '8080');
      await page.keyboard.type('3128');
      return { [NUMBER]: '3128' };
    },
  },
  {
    name: 'the IP control: a double-clicked first field and a whole address typed with dots',
    async run(page) {
      await prepareAddress(page, '192.168.1.10');
      await doubleClickWord(page, IP_FIELDS, '192', 0);
      await page.keyboard.type('10.20.30.40');
      return { ip: '10.20.30.40', focusedField: 3 };
    },
  },
  {
    name: 'the IP control: Ctrl+A in the first field, then 172.16.5.200',
    async run(page) {
      await prepareAddress(page, '192.168.1.10');
      await clickField(page, IP_FIELDS, 0);
      await page.keyboard.press('ControlOrMeta+A');
      await page.keyboard.type('172.16.5.200');
      return { ip: '172.16.5.200', focusedField: 3 };
    },
  },
  {
    name: 'the IP control: three digits move on by themselves',
    async run(page) {
      await prepareAddress(page, '1.2.3.4');
      await doubleClickWord(page, IP_FIELDS, '1', 0);
      await page.keyboard.type('100200150250');
      return { ip: '100.200.150.250', focusedField: 3 };
    },
  },
  {
    name: 'pasting over a double-clicked word',
    async run(page) {
      await prepare(page, EDIT, 'one two');
      await page.evaluate(() => navigator.clipboard.writeText('three'));
      await doubleClickWord(page, EDIT, 'two');
      await page.keyboard.press('ControlOrMeta+V');
      return { [EDIT]: 'one three' };
    },
  },
  {
    name: 'an input method composes over a selection made with Shift',
    async run(page) {
      await prepare(page, EDIT, '你好世界');
      await page.keyboard.press('End');
      await page.keyboard.press('Shift+ArrowLeft');
      await page.keyboard.press('Shift+ArrowLeft');
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Input.imeSetComposition', { text: 'tianxia', selectionStart: 7, selectionEnd: 7 });
      await cdp.send('Input.insertText', { text: '天下' });
      await cdp.detach();
      await page.keyboard.type('!');
      return { [EDIT]: '你好天下!' };
    },
  },
  {
    name: 'typing while moving between fields lands in each',
    async run(page) {
      await prepare(page, NUMBER, '');
      await prepare(page, EDIT, '');
      await page.keyboard.type('ab');
      await clickField(page, NUMBER);
      await page.keyboard.type('12');
      await clickField(page, EDIT);
      await page.keyboard.press('End');
      await page.keyboard.type('c');
      return { [EDIT]: 'abc', [NUMBER]: '12' };
    },
  },
];

// ---- the runs ----------------------------------------------------------------------

let browser = null;
before(async () => { browser = await launchBrowser(); });
after(async () => { if (browser) await browser.close(); });

for (const distance of DISTANCES) {
  const label = `${distance.delayMs} ms each way (jitter ${distance.jitterMs} ms)`;
  test(`input is exact at ${label}`, { timeout: 600000 }, async (t) => {
    const proxy = await startDelayProxy(distance);
    const host = await startHost(['--plugin', 'VELKPlug_Test', '--allow-host', `127.0.0.1:${proxy.port}`]);
    proxy.target(host.port);
    const page = await openPage(browser, `http://127.0.0.1:${proxy.port}/?token=${host.token}`);
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    // A hook a scenario can arm to act on the page right before the page
    // takes in the host's next message, in the same task.
    await page.addInitScript(() => {
      const slot = Object.getOwnPropertyDescriptor(WebSocket.prototype, 'onmessage');
      Object.defineProperty(WebSocket.prototype, 'onmessage', {
        get() { return slot.get.call(this); },
        set(fn) {
          slot.set.call(this, (e) => {
            const act = window.beforeNextMessage;
            if (act) { window.beforeNextMessage = null; act(); }
            fn(e);
          });
        },
      });
    });
    await page.reload();
    await page.waitForSelector('.frame .dlg');
    try {
      for (const s of SCENARIOS) {
        await t.test(s.name, async () => {
          const want = await s.run(page);
          await settle(page);
          for (const [key, expected] of Object.entries(want)) {
            if (key === 'ip') assert.equal(await ipValue(page), expected, 'the address');
            else if (key === 'focusedField') {
              assert.equal(await page.$$eval(IP_FIELDS, (els) => els.indexOf(document.activeElement)), expected,
                'the focus is in the field typing ended in');
            } else assert.equal(await value(page, key), expected, key);
          }
        });
      }

      await t.test('typed text only ever grows on screen: no older state comes back', async () => {
        await prepare(page, EDIT, '');
        await page.evaluate((sel) => {
          const input = document.querySelector(sel);
          window.seenValues = [];
          const look = () => {
            const v = input.value;
            if (window.seenValues[window.seenValues.length - 1] !== v) window.seenValues.push(v);
            window.lookFrame = requestAnimationFrame(look);
          };
          look();
        }, EDIT);
        const text = 'the quick brown fox jumps over the lazy dog';
        await page.keyboard.type(text);
        await settle(page);
        // Read after one more frame: the host's last answer may have come
        // after the last frame was drawn (settle then returns at once), and
        // what is on screen is looked at once a frame shows it.
        const seen = await page.evaluate(() => new Promise((resolve) => {
          requestAnimationFrame(() => {
            cancelAnimationFrame(window.lookFrame);
            resolve(window.seenValues);
          });
        }));
        assert.equal(seen[seen.length - 1], text);
        for (let i = 1; i < seen.length; ++i) {
          assert.ok(seen[i].startsWith(seen[i - 1]), `"${seen[i]}" follows "${seen[i - 1]}"`);
        }
      });

      const shot = artifact(`input-${distance.delayMs}ms.png`);
      if (shot) await page.screenshot({ path: shot });
      assert.deepEqual(page.pageErrors, []);
      assert.doesNotMatch(host.log(), /input refused/, 'nothing the page sent was refused');
    } finally {
      await page.context().close();
      await host.stop();
      await proxy.close();
    }
  });
}
