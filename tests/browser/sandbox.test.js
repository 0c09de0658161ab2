// velk-client --sandbox with the real page, in the browser: the page lists
// the sandbox's adapters (so the UI thread runs inside the sandbox network
// while the browser reaches the server from the machine's own), and the
// sandbox is gone after SIGTERM. Needs root; skipped otherwise.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');

const BIN_DIR = process.env.VELK_BIN_DIR;
const ARTIFACTS = process.env.VELK_ARTIFACTS;
const CHROMIUM = process.env.VELK_CHROMIUM || '/usr/bin/chromium';

function netnsNames() {
  try {
    return execFileSync('ip', ['netns', 'list'], { encoding: 'utf8' }).split('\n').map((l) => l.split(' ')[0]).filter(Boolean);
  } catch (e) {
    return [];
  }
}

const why = process.getuid && process.getuid() !== 0 ? 'needs root (network namespaces)'
  : !fs.existsSync(path.join(BIN_DIR || '', 'VELKPlug_TcpipConfig.so')) ? 'the page module VELKPlug_TcpipConfig.so is not built'
    : '';

test('velk-client --sandbox serves the real page inside its own network and takes it down on SIGTERM',
  { skip: why || false, timeout: 120000 }, async () => {
    let log = '';
    const host = spawn(path.join(BIN_DIR, 'velk-client'), ['--sandbox', '--listen', '127.0.0.1:0'],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    const exited = new Promise((resolve) => host.on('exit', (code, signal) => resolve({ code, signal })));
    host.stderr.on('data', (d) => { log += d; });
    const pid36 = host.pid.toString(36);
    let browser = null;
    try {
      const url = await new Promise((resolve, reject) => {
        let out = '';
        const timer = setTimeout(() => reject(new Error('no address printed:\n' + log)), 60000);
        host.stdout.on('data', (d) => {
          out += d;
          const m = /http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}/.exec(out);
          if (m) { clearTimeout(timer); resolve(m[0]); }
        });
        exited.then((r) => reject(new Error(`velk-client ended (${JSON.stringify(r)}):\n${log}`)));
      });
      const mine = netnsNames().filter((n) => n.includes(`-${pid36}-`));
      assert.ok(mine.length >= 1, `the sandbox namespaces exist: ${netnsNames().join(' ')}`);

      browser = await chromium.launch({
        executablePath: CHROMIUM,
        args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
          '--disable-component-update', '--disable-sync'],
      });
      const page = await (await browser.newContext({ viewport: { width: 1000, height: 560 } })).newPage();
      await page.goto(url);
      await page.waitForSelector('.frame .dlg');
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
      host.kill('SIGTERM');
    }
    const r = await Promise.race([exited, new Promise((res) => setTimeout(() => res(null), 30000))]);
    if (!r) host.kill('SIGKILL');
    assert.ok(r, 'velk-client ended after SIGTERM');
    assert.equal(r.code, 0, log);
    assert.deepEqual(netnsNames().filter((n) => n.includes(`-${pid36}-`)), [], 'its namespaces are gone');
    const runtime = process.env.XDG_RUNTIME_DIR && fs.existsSync(process.env.XDG_RUNTIME_DIR) ? process.env.XDG_RUNTIME_DIR : '/run';
    assert.equal(fs.existsSync(`${runtime}/velk-sandbox-${host.pid}`), false, 'its state directory is gone');
  });
