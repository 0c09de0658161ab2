// The real TCP/IP page in the browser, on velk-client --sandbox: applying
// settings (a conflict answered by the sandbox's second machine, then a
// success), and a saved configuration's whole round: saved under a Chinese
// name typed through the input-method path, kept across a restart of the
// host, chosen, deleted. Needs root; skipped otherwise.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  BIN_DIR, ARTIFACTS, isRoot, startHost, launchBrowser, openPage, settle, clickWindow, waitText, addressOf,
  typeAddress, answerMessageBox, ctrl: anyCtrl,
} = require('./support/host');

const why = !isRoot() ? 'needs root (network namespaces)'
  : !fs.existsSync(path.join(BIN_DIR || '', 'VELKPlug_TcpipConfig.so')) ? 'the page module is not built' : '';

const ctrl = (id) => `.frame ${anyCtrl(id)}`;

// velk-client --sandbox with an application folder that outlives it.
const startSandboxHost = (appDir) => startHost(['--sandbox'], { appDir });

// The page, once it shows the sandbox's first adapter.
async function openSandboxPage(browser, url) {
  const page = await openPage(browser, url);
  await waitText(page, `${ctrl(13383)} .txt`, 'eth0');
  return page;
}

test('applying settings in the browser: the sandbox peer answers, then a free address applies',
  { skip: why || false, timeout: 180000 }, async () => {
    const appDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velk-page-browser-'));
    const host = await startSandboxHost(appDir);
    const browser = await launchBrowser();
    try {
      const page = await openSandboxPage(browser, host.url);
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
    let host = await startSandboxHost(appDir);
    let browser = await launchBrowser();
    try {
      let page = await openSandboxPage(browser, host.url);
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
      host = await startSandboxHost(appDir);
      browser = await launchBrowser();
      page = await openSandboxPage(browser, host.url);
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
