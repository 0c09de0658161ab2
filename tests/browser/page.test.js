// The real TCP/IP page in the browser, on velk-client --sandbox: applying
// settings (a conflict answered by the sandbox's second machine, then a
// success), and a saved configuration's whole round: saved under a Chinese
// name typed through the input-method path, kept across a restart of the
// host, chosen, deleted. Needs root; skipped otherwise.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const BIN_DIR = process.env.VELK_BIN_DIR;
const ARTIFACTS = process.env.VELK_ARTIFACTS;
const CHROMIUM = process.env.VELK_CHROMIUM || '/usr/bin/chromium';

const why = process.getuid && process.getuid() !== 0 ? 'needs root (network namespaces)'
  : !fs.existsSync(path.join(BIN_DIR || '', 'VELKPlug_TcpipConfig.so')) ? 'the page module is not built' : '';

const ctrl = (id) => `.frame [data-ctrl="${id}"]`;

// velk-client --sandbox with an application folder that outlives it.
async function startHost(appDir) {
  let log = '';
  const proc = spawn(path.join(BIN_DIR, 'velk-client'), ['--sandbox', '--listen', '127.0.0.1:0', '--app-dir', appDir],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  proc.stderr.on('data', (d) => { log += d; });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('no address printed:\n' + log)), 60000);
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}/.exec(out);
      if (m) { clearTimeout(timer); resolve(m[0]); }
    });
    exited.then((r) => reject(new Error(`velk-client ended (${JSON.stringify(r)}):\n${log}`)));
  });
  return {
    url,
    log: () => log,
    async stop() {
      proc.kill('SIGTERM');
      const r = await Promise.race([exited, new Promise((res) => setTimeout(() => res(null), 30000))]);
      if (!r) proc.kill('SIGKILL');
      assert.ok(r && r.code === 0, `velk-client stopped cleanly: ${JSON.stringify(r)}\n${log}`);
    },
  };
}

// Every wait below waits for the host's answer, with no time limit of its
// own: the test's timeout ends a test that hangs.
async function openPage(browser, url) {
  const page = await (await browser.newContext({ viewport: { width: 1000, height: 560 } })).newPage();
  page.setDefaultTimeout(0);
  await page.goto(url);
  await page.waitForSelector('.frame .dlg');
  await page.waitForFunction((s) => {
    const t = document.querySelector(s);
    return t && t.textContent === 'eth0';
  }, `${ctrl(13383)} .txt`);
  return page;
}

// Resolves once the host has answered every input the page sent.
function settle(page) {
  return page.waitForFunction(() => document.getElementById('desk').dataset.unanswered === '0');
}

async function clickWindow(page, selector) {
  const box = await page.locator(selector).first().boundingBox();
  assert.ok(box, `no box for ${selector}`);
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
}

// Types a dotted address into an IP address control, field by field.
async function typeAddress(page, id, text) {
  const fields = `${ctrl(id)} .ipfield input`;
  const first = page.locator(fields).first();
  await first.click();
  await first.evaluate((el) => el.setSelectionRange(0, el.value.length));
  for (const [i, part] of text.split('.').entries()) {
    const field = page.locator(fields).nth(i);
    await field.evaluate((el) => el.setSelectionRange(0, el.value.length));
    await page.keyboard.type(part);
    if (part.length < 3 && i < 3) await page.keyboard.type('.');
  }
  await settle(page);
  assert.equal(await addressOf(page, id), text, `the address typed into ${id}`);
}

async function addressOf(page, id) {
  return page.$$eval(`${ctrl(id)} .ipfield input`, (els) => els.map((e) => e.value).join('.'));
}

// Waits for the message box, returns its text and closes it with its button.
async function answerMessageBox(page) {
  const box = page.locator('.dlg.msgbox');
  await box.waitFor();
  const text = await box.textContent();
  await page.locator('.dlg.msgbox .push', { hasText: '确定' }).click();
  await box.waitFor({ state: 'detached' });
  return text;
}

test('applying settings in the browser: the sandbox peer answers, then a free address applies',
  { skip: why || false, timeout: 180000 }, async () => {
    const appDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velk-page-browser-'));
    const host = await startHost(appDir);
    const browser = await chromium.launch({ executablePath: CHROMIUM,
      args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'] });
    try {
      const page = await openPage(browser, host.url);
      await typeAddress(page, 13330, '192.168.77.50');
      await clickWindow(page, ctrl(13312));
      assert.match(await answerMessageBox(page), /您所配置的IP地址与其他机子相同，请重新修改配置！/);

      await typeAddress(page, 13330, '192.168.77.20');
      await clickWindow(page, ctrl(13312));
      const box = page.locator('.dlg.msgbox');
      await box.waitFor();
      if (ARTIFACTS) await page.screenshot({ path: path.join(ARTIFACTS, 'page-applied.png') });
      assert.match(await answerMessageBox(page), /修改电脑网络配置成功！/);
      assert.equal(await addressOf(page, 13330), '192.168.77.20', 'the form stays as the user left it');

      // A refused rule: a fixed address with its address emptied.
      const fields = page.locator(`${ctrl(13330)} .ipfield input`);
      for (let i = 3; i >= 0; --i) {
        await fields.nth(i).click();
        await fields.nth(i).evaluate((el) => el.setSelectionRange(0, el.value.length));
        await page.keyboard.press('Backspace');
      }
      await settle(page);
      assert.equal(await addressOf(page, 13330), '...', 'the address is emptied');
      await clickWindow(page, ctrl(13312));
      assert.match(await answerMessageBox(page), /您输入的不是一个有效的ＩＰ地址！/);
    } finally {
      await browser.close();
      await host.stop();
      fs.rmSync(appDir, { recursive: true, force: true });
    }
  });

test('a saved configuration: saved under a Chinese name, kept across a restart, chosen and deleted',
  { skip: why || false, timeout: 180000 }, async () => {
    const appDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velk-page-browser-'));
    const name = '办公网络';
    const button = (page) => page.locator(ctrl(14101), { hasText: name });
    const launch = () => chromium.launch({ executablePath: CHROMIUM,
      args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'] });
    let host = await startHost(appDir);
    let browser = await launch();
    try {
      let page = await openPage(browser, host.url);
      await typeAddress(page, 13332, '192.168.77.1');
      await clickWindow(page, ctrl(13495));  // save: "我的配置" is selected, so a name is asked for
      const edit = page.locator('[data-ctrl="13325"] input');
      await edit.waitFor();
      await edit.click();
      await page.keyboard.insertText(name);
      await settle(page);
      assert.equal(await edit.inputValue(), name);
      if (ARTIFACTS) await page.screenshot({ path: path.join(ARTIFACTS, 'page-name-dialog.png') });
      await clickWindow(page, '[data-ctrl="13318"]');
      await button(page).waitFor();
      await edit.waitFor({ state: 'hidden' });
      await browser.close();
      await host.stop();

      // A new host, the same application folder: the configuration is still there.
      host = await startHost(appDir);
      browser = await launch();
      page = await openPage(browser, host.url);
      await button(page).waitFor();
      await clickWindow(page, `${ctrl(14101)} >> text=${name}`);
      await settle(page);
      assert.equal(await addressOf(page, 13332), '192.168.77.1');
      if (ARTIFACTS) await page.screenshot({ path: path.join(ARTIFACTS, 'page-saved-config.png') });
      await clickWindow(page, ctrl(13494));  // delete
      await button(page).waitFor({ state: 'detached' });
    } finally {
      await browser.close();
      await host.stop();
      fs.rmSync(appDir, { recursive: true, force: true });
    }
  });
