// The real TCP/IP page in the browser, on velk-client --sandbox-nm: the
// sandbox's adapters are managed by a NetworkManager of its own, and the page
// goes through it: a conflict answered by the sandbox's second machine, then
// a free address that lands in the adapter's NetworkManager profile. Needs
// root; skipped otherwise.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const {
  BIN_DIR, ARTIFACTS, isRoot, startHost, launchBrowser, openPage, settle, clickWindow, waitText, addressOf,
  typeAddress, answerMessageBox, ctrl: anyCtrl,
} = require('./support/host');

const why = !isRoot() ? 'needs root (network namespaces)'
  : !fs.existsSync(path.join(BIN_DIR || '', 'VELKPlug_TcpipConfig.so')) ? 'the page module is not built'
    : !fs.existsSync('/usr/sbin/NetworkManager') ? 'NetworkManager is not installed (scripts/install-deps.sh)' : '';

const ctrl = (id) => `.frame ${anyCtrl(id)}`;

// One field of a profile, asked of the sandbox's NetworkManager on its own bus.
function profileField(stateDir, profile, field) {
  return execFileSync('/usr/bin/nmcli', ['-g', field, 'con', 'show', profile], {
    env: { ...process.env, DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${stateDir}/nm/bus/system_bus_socket` },
  }).toString().trim();
}

test('velk-client --sandbox-nm: the page applies through the sandbox\'s NetworkManager',
  { skip: why || false, timeout: 180000 }, async () => {
    const host = await startHost(['--sandbox-nm']);
    const stateDir = `/run/velk-sandbox-${host.proc.pid}`;
    const browser = await launchBrowser();
    try {
      const page = await openPage(browser, host.url);
      await waitText(page, `${ctrl(13383)} .txt`, 'eth0');
      assert.equal(await addressOf(page, 13330), '192.168.77.10', 'eth0 as its profile says');
      assert.equal(profileField(stateDir, 'sb-eth0', 'ipv4.addresses'), '192.168.77.10/24');

      await typeAddress(page, 13330, '192.168.77.50');
      await clickWindow(page, ctrl(13312));
      assert.match(await answerMessageBox(page), /您所配置的IP地址与其他机子相同，请重新修改配置！/);
      assert.equal(profileField(stateDir, 'sb-eth0', 'ipv4.addresses'), '192.168.77.10/24',
        'the address another machine holds is not in the profile');

      await typeAddress(page, 13330, '192.168.77.20');
      await clickWindow(page, ctrl(13312));
      await page.locator('.dlg.msgbox').waitFor();
      if (ARTIFACTS) await page.screenshot({ path: path.join(ARTIFACTS, 'page-nm-applied.png') });
      assert.match(await answerMessageBox(page), /修改电脑网络配置成功！/);
      assert.equal(profileField(stateDir, 'sb-eth0', 'ipv4.addresses'), '192.168.77.20/24',
        'the change is in the NetworkManager profile');
    } finally {
      await browser.close();
      await host.stop();
    }
    assert.ok(!fs.existsSync(stateDir), 'the sandbox and its NetworkManager are gone');
  });
