// The real TCP/IP page in the browser, on velk-client --sandbox, at 96, 120
// and 144 dots per inch: the page, its controls and the host's frame grow
// together, every window lies inside its parent, and every button of the
// page acts. And a column of ten saved configurations: the tenth is reached
// by the mouse wheel and by the column's scroll bar. Needs root; skipped
// otherwise. Screenshots: dpi-<N>.png, dpi-scroll.png.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  BIN_DIR, isRoot, startHost, launchBrowser, openPage, settle, ctrl, clickWindow, answerMessageBox, artifact,
} = require('./support/host');

const why = !isRoot() ? 'needs root (network namespaces)'
  : !fs.existsSync(path.join(BIN_DIR || '', 'VELKPlug_TcpipConfig.so')) ? 'the page module is not built' : '';

// Room for the frame at 144 dpi (1335 x 697 pixels).
const VIEWPORT = { width: 1440, height: 800 };
// The page's size at each density: 870 x 433 pixels for its font at 96 dpi,
// grown with its dialog base units (6 x 12, 8 x 15, 9 x 18).
const PAGE_SIZE = { 96: [870, 433], 120: [1160, 541], 144: [1305, 650] };

const page$ = '.frame > .dlg';
// The configuration button with exactly this caption.
const configButton = (page, text) => page.locator(ctrl(14101)).filter({ hasText: new RegExp(`^${text}$`) });

async function openSandboxPage(browser, host) {
  const page = await openPage(browser, host.url, { viewport: VIEWPORT });
  await page.waitForFunction((s) => {
    const t = document.querySelector(s);
    return t && t.textContent === 'eth0';
  }, `${ctrl(13383)} .txt`);
  await settle(page);
  return page;
}

// The window boxes that stick out of their parent's box, and how many were
// looked at.
function windowsOutsideTheirParents(page) {
  return page.evaluate(() => {
    const out = [];
    let count = 0;
    const name = (el) => el.dataset.ctrl || `#${el.dataset.w}`;
    const box = (r) => `${Math.round(r.left)},${Math.round(r.top)},${Math.round(r.right)},${Math.round(r.bottom)}`;
    for (const el of document.querySelectorAll('#desk .w')) {
      if (!el.getClientRects().length) continue;  // hidden, or in a hidden window
      const parent = el.parentElement && el.parentElement.closest('.w');
      if (!parent) continue;
      count += 1;
      const a = el.getBoundingClientRect();
      const b = parent.getBoundingClientRect();
      if (a.left < b.left - 0.5 || a.top < b.top - 0.5 || a.right > b.right + 0.5 || a.bottom > b.bottom + 0.5)
        out.push(`${name(el)} (${box(a)}) in ${name(parent)} (${box(b)})`);
    }
    return { out, count };
  });
}

const hasClass = (page, id, cls) => page.$eval(ctrl(id), (el, c) => el.classList.contains(c), cls);

function waitForClass(page, selector, cls, on = true) {
  return page.waitForFunction(([s, c, want]) => {
    const el = document.querySelector(s);
    return !!el && el.classList.contains(c) === want;
  }, [selector, cls, on]);
}

function waitForShown(page, selector, shown = true) {
  return page.waitForFunction(([s, want]) => {
    const el = document.querySelector(s);
    return (!!el && el.getClientRects().length > 0) === want;
  }, [selector, shown]);
}

async function waitForAddress(page, id, text) {
  await page.waitForFunction(([s, v]) => [...document.querySelectorAll(s)].map((e) => e.value).join('.') === v,
    [`${ctrl(id)} .ipfield input`, text]);
}

// Clicks a window (a selector or a locator) at its centre, then waits until
// the host has answered.
async function press(page, target) {
  if (typeof target === 'string') {
    await clickWindow(page, target);
  } else {
    const b = await target.boundingBox();
    assert.ok(b, 'the window is shown');
    await page.mouse.click(b.x + b.width / 2, b.y + b.height / 2);
  }
  await settle(page);
}

// 保存配置 with "我的配置" selected asks for a name; the new configuration's
// button comes up selected. onDialog runs while the name dialog is up.
async function saveAs(page, name, onDialog) {
  await press(page, ctrl(13495));
  const edit = page.locator(`${ctrl(13325)} input`);
  await edit.waitFor();
  if (onDialog) await onDialog();
  await edit.click();
  await page.keyboard.insertText(name);
  await page.waitForFunction(([s, v]) => document.querySelector(s).value === v, [`${ctrl(13325)} input`, name]);
  await press(page, ctrl(13318));
  await configButton(page, name).waitFor();
  await edit.waitFor({ state: 'hidden' });
  await settle(page);
}

// The face the browser drew an element's text with (the platform's font
// behind the CSS family and weight).
async function usedFace(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
    return fonts.map((f) => f.postScriptName).join(',');
  } finally {
    await cdp.detach();
  }
}

// A configuration button shows its selected look.
const isSelected = (page, text) =>
  configButton(page, text).evaluate((el) => el.style.backgroundImage.includes('13394'));

for (const dpi of [96, 120, 144]) {
  test(`at ${dpi} dpi every window lies inside its parent and every button of the page acts`,
    { skip: why || false, timeout: 300000 }, async () => {
      const host = await startHost(['--sandbox', '--dpi', String(dpi)]);
      const browser = await launchBrowser();
      try {
        const page = await openSandboxPage(browser, host);
        const pageBox = await page.locator(page$).boundingBox();
        assert.deepEqual([Math.round(pageBox.width), Math.round(pageBox.height)], PAGE_SIZE[dpi]);
        const frameBox = await page.locator('.frame').boundingBox();
        assert.ok(frameBox.width >= pageBox.width && frameBox.height >= pageBox.height, 'the frame holds the page');
        const { out, count } = await windowsOutsideTheirParents(page);
        assert.deepEqual(out, [], 'every visible window inside its parent');
        assert.ok(count > 40, `windows looked at: ${count}`);
        const shot = artifact(`dpi-${dpi}.png`);
        if (shot) await page.screenshot({ path: shot });

        // The page's two fonts: the entry font (weight 500) everywhere at
        // 96 dpi; on a denser display the address controls take the density
        // font (weight 400). The two weights are drawn in two faces.
        const weight = (s) => page.$eval(s, (el) => getComputedStyle(el).fontWeight);
        const radio = `${ctrl(13341)} .lbl`;
        const field = `${ctrl(13330)} .ipfield input`;
        assert.equal(await weight(radio), '500');
        assert.equal(await weight(field), dpi === 96 ? '500' : '400');
        const faces = [await usedFace(page, radio), await usedFace(page, field)];
        if (dpi === 96) assert.equal(faces[0], faces[1], `one face: ${faces}`);
        else assert.notEqual(faces[0], faces[1], `a face for each weight: ${faces}`);

        // The radio pairs, and the form follows them.
        await press(page, ctrl(13342));
        assert.ok(await hasClass(page, 13342, 'checked'));
        assert.ok(await hasClass(page, 13330, 'disabled'), 'an automatic address: the address boxes are off');
        await press(page, ctrl(13340));
        assert.ok(await hasClass(page, 13340, 'checked'));
        assert.ok(await hasClass(page, 13332, 'disabled'));
        await press(page, ctrl(13339));
        assert.ok(await hasClass(page, 13339, 'checked'));
        await press(page, ctrl(13341));
        assert.ok(await hasClass(page, 13341, 'checked'));
        assert.ok(!(await hasClass(page, 13330, 'disabled')));

        // The proxy panel's check boxes.
        await press(page, ctrl(13323));
        assert.ok(await hasClass(page, 13323, 'checked'));
        assert.ok(!(await hasClass(page, 13324, 'disabled')), 'the second box is on with the panel');
        await press(page, ctrl(13324));
        assert.ok(await hasClass(page, 13324, 'checked'));
        assert.ok(!(await hasClass(page, 13326, 'disabled')), 'the port with the proxy');
        await press(page, ctrl(13324));
        await press(page, ctrl(13323));
        assert.ok(!(await hasClass(page, 13323, 'checked')));

        // 新建配置 blanks the form; 启用配置 refuses the blank address.
        await press(page, ctrl(13489));
        await waitForAddress(page, 13330, '...');
        await clickWindow(page, ctrl(13312));
        await page.locator('.dlg.msgbox').waitFor();
        await settle(page);
        assert.deepEqual((await windowsOutsideTheirParents(page)).out, [], 'the message box holds its controls');
        assert.match(await answerMessageBox(page), /您输入的不是一个有效的ＩＰ地址！/);

        // "我的配置" shows the live settings again.
        await press(page, configButton(page, '我的配置'));
        await waitForAddress(page, 13330, '192.168.77.10');

        // 保存配置 asks for a name and adds the configuration; 删除配置
        // removes it again.
        const name = `配置${dpi}`;
        await saveAs(page, name, async () => {
          await settle(page);
          assert.deepEqual((await windowsOutsideTheirParents(page)).out, [], 'the name dialog holds its controls');
          const named = artifact(`dpi-${dpi}-name.png`);
          if (named) await page.screenshot({ path: named });
        });
        assert.ok(await isSelected(page, name));
        assert.ok(!(await hasClass(page, 13494, 'disabled')), 'a saved configuration can be deleted');
        await press(page, ctrl(13494));
        await configButton(page, name).waitFor({ state: 'detached' });
        assert.ok(await hasClass(page, 13494, 'disabled'));

        // The switched-off adapter gets 启用网卡, which switches it on.
        await clickWindow(page, ctrl(13383));
        await page.locator(`${ctrl(13383)} .item`, { hasText: 'eth2' }).click();
        await waitForShown(page, ctrl(13314));
        const nic = await page.locator(ctrl(13314)).boundingBox();
        assert.ok(nic.x + nic.width <= pageBox.x + pageBox.width + 0.5, '启用网卡 inside the page');
        await clickWindow(page, ctrl(13314));
        await waitForShown(page, ctrl(13314), false);
        await settle(page);

        assert.deepEqual((await windowsOutsideTheirParents(page)).out, [], 'still inside after all that');
        assert.deepEqual(page.pageErrors, []);
      } finally {
        await browser.close();
        await host.stop();
      }
    });
}

test('ten saved configurations: the tenth is reached by the wheel and by the scroll bar',
  { skip: why || false, timeout: 300000 }, async () => {
    const host = await startHost(['--sandbox']);
    const browser = await launchBrowser();
    try {
      const page = await openSandboxPage(browser, host);
      const column = page.locator(ctrl(14102));
      const bar = page.locator(`${ctrl(14102)} .scrollbar`);
      const wheelOverColumn = async (dy) => {
        const c = await column.boundingBox();
        await page.mouse.move(c.x + c.width / 2, c.y + 20);
        await page.mouse.wheel(0, dy);
        await settle(page);
      };
      // Whether a configuration button lies wholly in the column's view.
      const inView = async (text) => {
        const b = await configButton(page, text).boundingBox();
        if (!b) return false;
        const c = await column.boundingBox();
        return b.y >= c.y - 0.5 && b.y + b.height <= c.y + c.height + 0.5;
      };

      for (let i = 1; i <= 10; ++i) {
        // The new button comes into view when it is saved; "我的配置" may
        // have been scrolled away by then.
        await wheelOverColumn(-2000);
        await press(page, configButton(page, '我的配置'));
        await saveAs(page, `配置${i}`);
        assert.ok(await inView(`配置${i}`), `配置${i} in view once saved`);
        assert.equal(await bar.isVisible(), i >= 7, `the scroll bar with ${i} saved`);
      }
      const shot = artifact('dpi-scroll.png');
      if (shot) await page.screenshot({ path: shot });

      // By the wheel: from the top, a notch at a time, down to the tenth.
      await wheelOverColumn(-2000);
      assert.ok(await inView('我的配置'));
      assert.ok(!(await inView('配置10')), 'the tenth is below the view');
      // Cut off by the column, yet a screen reader still finds it.
      assert.equal(await page.getByRole('button', { name: '配置10', exact: true }).count(), 1,
        'the tenth is in the accessibility tree while out of view');
      // Out of view a button keeps its box but draws neither its image nor
      // its caption; in view it is drawn whole.
      const drawn = (text) => configButton(page, text).evaluate((el) =>
        getComputedStyle(el).backgroundImage !== 'none' && getComputedStyle(el.querySelector('.cap')).display !== 'none');
      assert.ok(!(await drawn('配置10')), 'the tenth is not drawn while out of view');
      assert.ok((await configButton(page, '配置10').boundingBox()).height > 0, 'the tenth keeps its box');
      let notches = 0;
      while (!(await inView('配置10'))) {
        assert.ok(++notches <= 10, 'the tenth comes into view');
        await wheelOverColumn(100);
      }
      assert.ok(await drawn('配置10'), 'the tenth is drawn once in view');
      assert.ok(!(await drawn('我的配置')), 'the top is not drawn once out of view');
      assert.ok(!(await inView('我的配置')), 'the top has gone out of view');
      await press(page, configButton(page, '配置10'));
      assert.ok(await isSelected(page, '配置10'));
      assert.ok(!(await hasClass(page, 13494, 'disabled')));

      // By the scroll bar: its thumb dragged to the top, then to the bottom.
      const dragThumb = async (toY) => {
        const t = await page.locator(`${ctrl(14102)} .sb-thumb`).boundingBox();
        await page.mouse.move(t.x + t.width / 2, t.y + t.height / 2);
        await page.mouse.down();
        await page.mouse.move(t.x + t.width / 2, toY, { steps: 5 });
        await page.mouse.up();
        await settle(page);
      };
      const b = await bar.boundingBox();
      await dragThumb(b.y - 100);
      assert.ok(await inView('我的配置'));
      await press(page, configButton(page, '我的配置'));
      assert.ok(!(await isSelected(page, '配置10')));
      await dragThumb(b.y + b.height + 100);
      assert.ok(await inView('配置10'));
      await press(page, configButton(page, '配置10'));
      assert.ok(await isSelected(page, '配置10'));
      // The down arrow moves one button; the up arrow back.
      await dragThumb(b.y - 100);
      // (Measured on the second button: the first leaves the view.)
      const top = (await configButton(page, '配置1').boundingBox()).y;
      await press(page, `${ctrl(14102)} .sb-arrow.down`);
      const moved = (await configButton(page, '配置1').boundingBox()).y;
      assert.equal(Math.round(top - moved), 43, 'one button');
      assert.ok(!(await inView('我的配置')), 'the first has left the view');
      await press(page, `${ctrl(14102)} .sb-arrow.up`);
      assert.equal(Math.round((await configButton(page, '配置1').boundingBox()).y), Math.round(top));
      assert.ok(await inView('我的配置'));
      assert.deepEqual(page.pageErrors, []);
    } finally {
      await browser.close();
      await host.stop();
    }
  });
