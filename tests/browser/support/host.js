// What the browser tests share: starting velk-client and waiting for its
// address, launching Chromium, and waiting for the host's answers instead
// of for a time.
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const BIN_DIR = process.env.VELK_BIN_DIR;
const ARTIFACTS = process.env.VELK_ARTIFACTS;
const CHROMIUM = process.env.VELK_CHROMIUM || '/usr/bin/chromium';

const isRoot = () => !!process.getuid && process.getuid() === 0;

// Starts velk-client with the given arguments (plus --listen on a free
// loopback port and an application folder of its own unless given), and
// resolves once it printed its address.
async function startHost(args, { appDir } = {}) {
  const ownDir = !appDir;
  const dir = appDir || fs.mkdtempSync(path.join(os.tmpdir(), 'velk-browser-'));
  let log = '';
  const proc = spawn(path.join(BIN_DIR, 'velk-client'), ['--listen', '127.0.0.1:0', '--app-dir', dir, ...args],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  proc.stderr.on('data', (d) => { log += d; });
  const m = await new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const found = /http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{64})/.exec(out);
      if (found) resolve(found);
    });
    exited.then((r) => reject(new Error(`velk-client ended (${JSON.stringify(r)}):\n${log}`)));
  });
  return {
    url: m[0],
    port: Number(m[1]),
    token: m[2],
    appDir: dir,
    proc,
    log: () => log,
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
      const r = await exited;
      if (ownDir) fs.rmSync(dir, { recursive: true, force: true });
      assert.ok(r.code === 0, `velk-client stopped cleanly: ${JSON.stringify(r)}\n${log}`);
    },
  };
}

function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// A page of its own with no time limit on waiting: every wait below waits
// for the host's answer, and the test's own timeout ends a test that hangs.
async function openPage(browser, url, { viewport = { width: 1000, height: 560 } } = {}) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  page.setDefaultTimeout(0);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.pageErrors = errors;
  await page.goto(url);
  await page.waitForSelector('.frame .dlg');
  return page;
}

// Resolves once the host has answered every input the page sent.
function settle(page) {
  return page.waitForFunction(() => document.getElementById('desk').dataset.unanswered === '0');
}

const ctrl = (id) => `[data-ctrl="${id}"]`;

// Clicks a window at its centre, as a user does.
async function clickWindow(page, selector) {
  const box = await page.locator(selector).first().boundingBox();
  assert.ok(box, `no box for ${selector}`);
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
}

// The dotted text of an IP address control as the page shows it.
function addressOf(page, id) {
  return page.$$eval(`${ctrl(id)} .ipfield input`, (els) => els.map((e) => e.value).join('.'));
}

function artifact(name) {
  if (!ARTIFACTS) return null;
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  return path.join(ARTIFACTS, name);
}

module.exports = {
  BIN_DIR, ARTIFACTS, CHROMIUM, isRoot, startHost, launchBrowser, openPage, settle, ctrl, clickWindow,
  addressOf, artifact,
};
