// velk-client --sandbox with the real page, in the browser: the page lists
// the sandbox's adapters (so the UI thread runs inside the sandbox network
// while the browser reaches the server from the machine's own), and the
// sandbox is gone after SIGTERM. Needs root; skipped otherwise.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { BIN_DIR, ARTIFACTS, isRoot, startHost, launchBrowser, openPage } = require('./support/host');

function netnsNames() {
  try {
    return execFileSync('ip', ['netns', 'list'], { encoding: 'utf8' }).split('\n').map((l) => l.split(' ')[0]).filter(Boolean);
  } catch (e) {
    return [];
  }
}

const why = !isRoot() ? 'needs root (network namespaces)'
  : !fs.existsSync(path.join(BIN_DIR || '', 'VELKPlug_TcpipConfig.so')) ? 'the page module VELKPlug_TcpipConfig.so is not built'
    : '';

test('velk-client --sandbox serves the real page inside its own network and takes it down on SIGTERM',
  { skip: why || false, timeout: 120000 }, async () => {
    const host = await startHost(['--sandbox']);
    // velk-client names its sandbox when it builds it.
    let named;
    while (!(named = /building the sandbox network (\S+) in /.exec(host.log()))) {
      await new Promise((resolve) => host.proc.stderr.once('data', resolve));
    }
    const sandbox = named[1];
    let browser = null;
    try {
      const mine = netnsNames().filter((n) => n.startsWith(`${sandbox}-`));
      assert.ok(mine.length >= 1, `the sandbox namespaces exist: ${netnsNames().join(' ')}`);

      browser = await launchBrowser();
      const page = await openPage(browser, host.url);
      // The adapter combo box (13383) lists the sandbox's adapters, the first chosen.
      await page.waitForFunction(() => {
        const t = document.querySelector('[data-ctrl="13383"] .txt');
        return t && t.textContent === 'eth0';
      }, null, { timeout: 0 });
      // Its fixed address in the address control (13330).
      await page.waitForFunction(() => [...document.querySelectorAll('[data-ctrl="13330"] .ipfield input')]
        .map((e) => e.value).join('.') === '192.168.77.10', null, { timeout: 0 });
      assert.equal(await page.$eval('.frame .title .page', (el) => el.textContent), '电脑网络配置');
      if (ARTIFACTS) await page.screenshot({ path: path.join(ARTIFACTS, 'sandbox-page.png') });
    } finally {
      if (browser) await browser.close();
      host.proc.kill('SIGTERM');
    }
    const r = await host.end();
    assert.ok(r, 'velk-client ended after SIGTERM');
    assert.equal(r.code, 0, host.log());
    assert.deepEqual(netnsNames().filter((n) => n.startsWith(`${sandbox}-`)), [], 'its namespaces are gone');
    const runtime = process.env.XDG_RUNTIME_DIR && fs.existsSync(process.env.XDG_RUNTIME_DIR) ? process.env.XDG_RUNTIME_DIR : '/run';
    assert.equal(fs.existsSync(`${runtime}/velk-sandbox-${host.proc.pid}`), false, 'its state directory is gone');
  });
