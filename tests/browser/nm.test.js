// The real TCP/IP page in the browser, on velk-client --sandbox-nm: the
// sandbox's adapters are managed by a NetworkManager of its own, and the page
// goes through it: a conflict answered by the sandbox's second machine, then
// a free address that lands in the adapter's NetworkManager profile; a DHCP
// adapter made fixed and switched back to DHCP, which brings NetworkManager's
// own lease; a switched-off adapter switched on. Needs root; skipped
// otherwise.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  BIN_DIR, ARTIFACTS, isRoot, startHost, launchBrowser, openPage, settle, clickWindow, waitText, addressOf,
  typeAddress, chooseAdapter, answerMessageBox, nmcli, ctrl: anyCtrl,
} = require('./support/host');

const why = !isRoot() ? 'needs root (network namespaces)'
  : !fs.existsSync(path.join(BIN_DIR || '', 'VELKPlug_TcpipConfig.so')) ? 'the page module is not built'
    : !fs.existsSync('/usr/sbin/NetworkManager') ? 'NetworkManager is not installed (scripts/install-deps.sh)' : '';

const ctrl = (id) => `.frame ${anyCtrl(id)}`;

// One field of a profile, or of a device.
const profileField = (stateDir, profile, field) => nmcli(stateDir, ['-g', field, 'con', 'show', profile]);
const deviceField = (stateDir, dev, field) => nmcli(stateDir, ['-g', field, 'dev', 'show', dev]);

function waitShown(page, selector, shown) {
  return page.waitForFunction(([s, want]) => {
    const el = document.querySelector(s);
    return (!!el && el.getClientRects().length > 0) === want;
  }, [selector, shown]);
}

const kLease = /^192\.168\.88\.(1[0-4]\d|150)\/24$/;  // the sandbox's DHCP range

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

test('velk-client --sandbox-nm: a DHCP adapter made fixed and back to DHCP gets NetworkManager\'s lease',
  { skip: why || false, timeout: 180000 }, async () => {
    const host = await startHost(['--sandbox-nm']);
    const stateDir = `/run/velk-sandbox-${host.proc.pid}`;
    const browser = await launchBrowser();
    try {
      const page = await openPage(browser, host.url);
      await waitText(page, `${ctrl(13383)} .txt`, 'eth0');
      assert.equal(profileField(stateDir, 'sb-eth1', 'ipv4.method'), 'auto');
      assert.match(deviceField(stateDir, 'eth1', 'IP4.ADDRESS'), kLease, 'eth1 starts with a lease');

      await chooseAdapter(page, 'eth1');
      assert.ok(await page.locator(ctrl(13342)).evaluate((el) => el.classList.contains('checked')),
        'the page shows eth1 on DHCP, as its profile says');
      await clickWindow(page, ctrl(13341));
      await typeAddress(page, 13330, '192.168.88.30');
      await typeAddress(page, 13335, '255.255.255.0');
      await typeAddress(page, 13327, '192.168.88.1');
      await typeAddress(page, 13332, '192.168.88.1');
      await clickWindow(page, ctrl(13312));
      assert.match(await answerMessageBox(page), /修改电脑网络配置成功！/);
      assert.equal(profileField(stateDir, 'sb-eth1', 'ipv4.method'), 'manual');
      assert.equal(profileField(stateDir, 'sb-eth1', 'ipv4.addresses'), '192.168.88.30/24');
      assert.equal(deviceField(stateDir, 'eth1', 'IP4.ADDRESS'), '192.168.88.30/24', 'in force on the device');

      // Back to DHCP: NetworkManager's own client brings a lease again.
      await clickWindow(page, ctrl(13342));
      await clickWindow(page, ctrl(13340));
      await settle(page);
      await clickWindow(page, ctrl(13312));
      await page.locator('.dlg.msgbox').waitFor();
      if (ARTIFACTS) await page.screenshot({ path: path.join(ARTIFACTS, 'page-nm-dhcp.png') });
      assert.match(await answerMessageBox(page), /修改电脑网络配置成功！/);
      assert.equal(profileField(stateDir, 'sb-eth1', 'ipv4.method'), 'auto');
      assert.equal(profileField(stateDir, 'sb-eth1', 'ipv4.addresses'), '', 'no fixed address is left');
      assert.match(deviceField(stateDir, 'eth1', 'IP4.ADDRESS'), kLease, 'a lease of the sandbox\'s DHCP server');
      assert.equal(deviceField(stateDir, 'eth1', 'IP4.DNS'), '192.168.88.1', 'the lease\'s DNS server');
      assert.deepEqual(page.pageErrors, []);
    } finally {
      await browser.close();
      await host.stop();
    }
  });

test('velk-client --sandbox-nm: 启用网卡 switches an adapter on through NetworkManager',
  { skip: why || false, timeout: 180000 }, async () => {
    const host = await startHost(['--sandbox-nm']);
    const stateDir = `/run/velk-sandbox-${host.proc.pid}`;
    const browser = await launchBrowser();
    try {
      const page = await openPage(browser, host.url);
      await waitText(page, `${ctrl(13383)} .txt`, 'eth0');
      assert.match(deviceField(stateDir, 'eth2', 'GENERAL.STATE'), /\(disconnected\)$/, 'eth2 starts switched off');

      await chooseAdapter(page, 'eth2');
      await waitShown(page, ctrl(13314), true);
      await clickWindow(page, ctrl(13314));
      await waitShown(page, ctrl(13314), false);
      await settle(page);
      assert.match(deviceField(stateDir, 'eth2', 'GENERAL.STATE'), /\(connected\)$/, 'eth2 is on');
      assert.equal(deviceField(stateDir, 'eth2', 'GENERAL.CONNECTION'), 'sb-eth2', 'through its own profile');
      assert.deepEqual(page.pageErrors, []);
    } finally {
      await browser.close();
      await host.stop();
    }
  });
