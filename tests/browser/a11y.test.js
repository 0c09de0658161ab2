// Accessibility in the browser: the roles, states and names that a screen
// reader gets (Playwright's ARIA snapshot, and Chromium's own accessibility
// tree through the DevTools protocol), and the visible focus mark, against
// the test plug-in and against the real page in the sandbox (root only).
// Started by run.sh (CTest label "browser").
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  BIN_DIR, ARTIFACTS, isRoot, startHost, launchBrowser, openPage, clickWindow, waitText, ctrl: anyCtrl,
} = require('./support/host');

const whyNoSandbox = !isRoot() ? 'needs root (network namespaces)'
  : !fs.existsSync(path.join(BIN_DIR || '', 'VELKPlug_TcpipConfig.so')) ? 'the page module is not built' : '';

// Asserts that every fragment of an ARIA snapshot (a line, or lines whose
// indentation among themselves is kept) appears in the snapshot at some
// depth, and the fragments in the order given.
function assertSnapshotHas(snapshot, fragments) {
  const lines = snapshot.split('\n');
  const indent = (s) => s.length - s.trimStart().length;
  let from = 0;
  for (const fragment of fragments) {
    const want = [].concat(fragment);
    const base = indent(want[0]);
    let found = -1;
    for (let i = from; found < 0 && i + want.length <= lines.length; ++i) {
      const depth = indent(lines[i]);
      if (want.every((w, k) => lines[i + k] === ' '.repeat(depth + indent(w) - base) + w.trim())) found = i;
    }
    assert.ok(found >= 0, `the snapshot lacks, after its line ${from + 1}:\n${want.join('\n')}\n--- snapshot:\n${snapshot}`);
    from = found + want.length;
  }
}

// Chromium's own accessibility node for the element a selector finds: what
// the platform's screen reader gets.
async function axNode(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    assert.ok(nodeId, `no element for ${selector}`);
    const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false });
    const n = nodes[0];
    const props = {};
    for (const p of n.properties || []) props[p.name] = p.value.value;
    return {
      role: n.role && n.role.value,
      name: n.name && n.name.value,
      description: n.description ? n.description.value : '',
      value: n.value ? n.value.value : undefined,
      ...props,
    };
  } finally {
    await cdp.detach();
  }
}

// Gives a window the focus the way a press does, without clicking it: the
// button goes down on it and comes up elsewhere.
async function pressAndSlideOff(page, selector) {
  const box = await page.locator(selector).first().boundingBox();
  assert.ok(box, `no box for ${selector}`);
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width + 300, box.y + box.height + 200, { steps: 2 });
  await page.mouse.up();
  await page.mouse.move(box.x + box.width + 310, box.y + box.height + 210);
  await page.waitForSelector(`${selector}.focused`);
}

// ---- the test plug-in -----------------------------------------------------------

const ctrl = (id) => `.frame ${anyCtrl(id)}`;
const IDC = {
  MSGBOX: 1001, EDIT: 1002, IP: 1003, COMBO: 1004, BUSY: 1005, COUNT_TEXT: 1006, COUNT: 1007,
  NUMBER: 1008, CHECK: 1011, RADIO_AUTO: 1012, RADIO_FIXED: 1013, IMAGE_BUTTON: 1014,
};

let host = null;
let browser = null;
let page = null;

before(async () => {
  assert.ok(BIN_DIR, 'VELK_BIN_DIR is not set (run through run.sh)');
  host = await startHost(['--plugin', 'VELKPlug_Test']);
  browser = await launchBrowser();
  page = await openPage(browser, host.url);
  await waitText(page, `${ctrl(IDC.COUNT_TEXT)} .lbl`, '点击：0');
});

after(async () => {
  if (browser) await browser.close();
  if (host) await host.stop();
});

test('every kind of control has its role, states and name', async () => {
  const snapshot = await page.locator('body').ariaSnapshot();
  assertSnapshotHas(snapshot, [
    '- heading "网络工具 测试页面" [level=1]',
    '- group "测试页面":',
    ['- button "消息框"', '- button "忙碌"', '- button "计数"'],
    '- textbox [disabled]: 不可用',
    // An IP address control with no label beside it: its fields are still told apart.
    ['- group:',
      '  - textbox "IP 地址 第1段": "192"',
      '  - textbox "IP 地址 第2段": "168"',
      '  - textbox "IP 地址 第3段": "1"',
      '  - textbox "IP 地址 第4段": "10"'],
    '- combobox: 本地连接',
    '- checkbox "使用代理服务器"',
    ['- radiogroup:', '  - radio "自动获得" [checked]', '  - radio "使用下面的地址"'],
    '- button "启用配置"',
  ]);
  // What only draws (the dots between the fields, the combo's arrow) is not read out.
  assert.doesNotMatch(snapshot, /▼|\. \. \./);

  const combo = await axNode(page, ctrl(IDC.COMBO));
  assert.deepEqual([combo.role, combo.value, combo.expanded, combo.hasPopup], ['combobox', '本地连接', false, 'listbox']);
  const picture = await page.locator('.frame .static.pic img').first().getAttribute('alt');
  assert.equal(picture, '', 'a picture static is decoration');
});

test('states follow the host: a check box, a radio group, the combo box opened and closed', async () => {
  const check = ctrl(IDC.CHECK);
  await clickWindow(page, check);
  await page.waitForSelector(`${check}[aria-checked="true"]`);
  assert.equal((await axNode(page, check)).checked, 'true');
  await clickWindow(page, check);
  await page.waitForSelector(`${check}[aria-checked="false"]`);

  await clickWindow(page, ctrl(IDC.RADIO_FIXED));
  await page.waitForSelector(`${ctrl(IDC.RADIO_FIXED)}[aria-checked="true"]`);
  assert.equal(await page.getAttribute(ctrl(IDC.RADIO_AUTO), 'aria-checked'), 'false');
  assertSnapshotHas(await page.locator('body').ariaSnapshot(), [
    ['- radiogroup:', '  - radio "自动获得"', '  - radio "使用下面的地址" [checked]'],
  ]);
  await clickWindow(page, ctrl(IDC.RADIO_AUTO));
  await page.waitForSelector(`${ctrl(IDC.RADIO_AUTO)}[aria-checked="true"]`);

  const combo = ctrl(IDC.COMBO);
  await clickWindow(page, combo);
  await page.waitForSelector(`${combo}[aria-expanded="true"]`);
  assertSnapshotHas(await page.locator(combo).ariaSnapshot(), [
    ['- listbox:', '  - option "本地连接" [selected]', '  - option "无线网络连接"', '  - option "Ethernet 2"'],
  ]);
  const active = () => page.$eval(combo, (el) => document.getElementById(el.getAttribute('aria-activedescendant'))?.textContent);
  assert.equal(await active(), '本地连接');
  await page.keyboard.press('ArrowDown');
  await page.waitForFunction((s) => document.querySelector(`${s} [role=option][aria-selected=true]`)?.textContent === '无线网络连接', combo);
  assert.equal(await active(), '无线网络连接');
  await page.keyboard.press('Escape');
  await page.waitForSelector(`${combo}[aria-expanded="false"]`);
  assert.equal(await page.getAttribute(combo, 'aria-activedescendant'), null);
  assert.equal((await axNode(page, combo)).value, '本地连接', 'Escape chose nothing');
});

test('a message box is a modal alert dialog, named by its caption and described by its text', async () => {
  await clickWindow(page, ctrl(IDC.MSGBOX));
  await page.waitForSelector('.dlg.msgbox[aria-modal="true"]');
  const box = await axNode(page, '.dlg.msgbox');
  assert.deepEqual([box.role, box.name, box.description, box.modal], ['alertdialog', '警告', '这是一条测试消息。', true]);
  assertSnapshotHas(await page.locator('.dlg.msgbox').ariaSnapshot(), ['- button "确定"']);
  await page.keyboard.press('Enter');
  await page.waitForSelector('.dlg.msgbox', { state: 'detached' });
});

test('the busy overlay is a status, and the page under it is busy', async () => {
  const dlg = '.frame > .dlg';
  await clickWindow(page, ctrl(IDC.BUSY));
  await page.waitForSelector('.radar[role="status"]');
  assert.equal(await page.getAttribute(dlg, 'aria-busy'), 'true');
  assert.equal(await page.textContent('.radar'), '请稍候…');
  await page.waitForSelector('.radar', { state: 'detached' });
  assert.equal(await page.getAttribute(dlg, 'aria-busy'), null);
});

test('every focusable window shows a focus mark while it has the focus', async () => {
  const dotted = (selector, pseudo, part) => page.$eval(selector, (el, [p, sub]) => {
    const target = sub ? el.querySelector(sub) : el;
    const s = getComputedStyle(target, p || null);
    return (s.borderTopStyle === 'dotted' && parseFloat(s.borderTopWidth) > 0)
      || (s.outlineStyle === 'dotted' && parseFloat(s.outlineWidth) > 0);
  }, [pseudo, part]);
  const cases = [
    { name: 'push button', id: IDC.COUNT, pseudo: '::after' },
    { name: 'image button', id: IDC.IMAGE_BUTTON, pseudo: '::after' },
    { name: 'check box', id: IDC.CHECK, part: '.lbl' },
    { name: 'radio button', id: IDC.RADIO_AUTO, part: '.lbl' },
  ];
  for (const c of cases) {
    await pressAndSlideOff(page, ctrl(c.id));
    assert.ok(await dotted(ctrl(c.id), c.pseudo, c.part), `${c.name}: a dotted mark while focused`);
    await clickWindow(page, ctrl(IDC.EDIT));
    await page.waitForSelector(`${ctrl(IDC.EDIT)}.focused`);
    assert.ok(!(await dotted(ctrl(c.id), c.pseudo, c.part)), `${c.name}: no mark once the focus moved on`);
  }

  // The image button's mark is seen on its image.
  const button = ctrl(IDC.IMAGE_BUTTON);
  const clip = await page.locator(button).boundingBox();
  const unfocused = await page.screenshot({ clip });
  await pressAndSlideOff(page, button);
  // The hover look goes once the pointer has been over the button and left it.
  await page.mouse.move(clip.x + 5, clip.y + 5);
  await page.mouse.move(clip.x + clip.width + 300, clip.y + clip.height + 200, { steps: 3 });
  await page.waitForFunction((s) => /13391\.png/.test(getComputedStyle(document.querySelector(s)).backgroundImage), button);
  const focused = await page.screenshot({ clip });
  if (ARTIFACTS) fs.writeFileSync(path.join(ARTIFACTS, 'a11y-focused-image-button.png'), focused);
  assert.ok(!unfocused.equals(focused), 'the focused image button looks different');

  // The combo box shows its line selected in a dotted frame; an IP address
  // control is framed while one of its fields has the focus.
  await clickWindow(page, ctrl(IDC.COMBO));
  await page.waitForSelector(`${ctrl(IDC.COMBO)}[aria-expanded="true"]`);
  await page.keyboard.press('Escape');
  await page.waitForSelector(`${ctrl(IDC.COMBO)}.focused[aria-expanded="false"]`);
  assert.ok(await dotted(ctrl(IDC.COMBO), null, '.txt'), 'combo box: a dotted mark while focused');
  const frame = () => page.$eval(ctrl(IDC.IP), (el) => getComputedStyle(el).boxShadow);
  const plain = await frame();
  await page.locator(`${ctrl(IDC.IP)} input`).nth(2).click();
  await page.waitForSelector(`${ctrl(IDC.IP)} .ipfield.focused`);
  assert.notEqual(await frame(), plain, 'IP address control: framed in the focus colour');
});

// ---- the real page ----------------------------------------------------------------

test('the real page: every field is named from the label beside it; the name dialog too',
  { skip: whyNoSandbox || false, timeout: 180000 }, async () => {
    const real = await startHost(['--sandbox']);
    const b = await launchBrowser();
    try {
      const p = await openPage(b, real.url);
      await waitText(p, `${ctrl(13383)} .txt`, 'eth0');
      const snapshot = await p.locator('.frame > .dlg').ariaSnapshot();
      const ipFields = (label, value = ['', '', '', '']) => [`- group "${label}":`,
        ...value.map((v, i) => `  - textbox "${label} 第${i + 1}段"${v ? `: "${v}"` : ''}`)];
      assertSnapshotHas(snapshot, [
        '- group "电脑网络配置":',
        '- combobox "网络适配器": eth0',
        ['- radiogroup "TCP/IP配置":', '  - radio "自动获取IP地址"', '  - radio "使用下面的IP地址" [checked]'],
        ipFields('IP 地址', ['192', '168', '77', '10']),
        ipFields('子网掩码', ['255', '255', '255', '0']),
        ipFields('默认网关', ['192', '168', '77', '1']),
        ipFields('首选DNS'),
        ipFields('备选DNS'),
        '- checkbox "启用该设置功能"',
        '- checkbox "使用代理服务器" [disabled]',
        '- group "代理地址" [disabled]:',
        '- textbox "代理端口" [disabled]: "8080"',
        ipFields('IP 地址2'),
        ipFields('子网掩码2'),
        ipFields('默认网关2'),
        ['- radiogroup "DNS配置":', '  - radio "自动获得DNS服务器地址" [disabled]', '  - radio "使用下面的DNS服务器设置" [checked]'],
        '- button "启用配置"',
      ]);
      // The delete button is off while the live settings are chosen; the
      // configuration buttons say which one is chosen.
      assert.match(snapshot, /- button "删除配置" \[disabled\]/);
      assert.match(snapshot, /- button "保存配置"$/m);
      assert.match(snapshot, /- button "我的配置" \[pressed\]/);
      // A button that shows only an image is still named.
      assert.match(snapshot, /- button "新建配置"/);

      // The name dialog is modeless: named by its title line, not modal.
      await clickWindow(p, ctrl(13495));  // save: the live settings are chosen, so a name is asked for
      const dialog = '.dlg.popup:has([data-ctrl="13325"])';
      await p.waitForSelector(`${dialog}:not(.hidden)`);
      const node = await axNode(p, dialog);
      assert.deepEqual([node.role, node.name, !!node.modal], ['dialog', '请输入配置名称', false]);
      assertSnapshotHas(await p.locator(dialog).ariaSnapshot(), [
        '- textbox "网络配置名称"',
        // Named without the blanks that only space the caption out.
        '- button "确定": 确 定',
        '- button "取消": 取 消',
        '- button "关闭"',
      ]);
      if (ARTIFACTS) await p.screenshot({ path: path.join(ARTIFACTS, 'a11y-name-dialog.png') });
      await clickWindow(p, '[data-ctrl="13319"]');
      await p.waitForSelector(`${dialog}.hidden`, { state: 'attached' });
    } finally {
      await b.close();
      await real.stop();
    }
  });
