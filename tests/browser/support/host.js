// What the browser tests share: starting velk-client and waiting for its
// address, launching Chromium, opening the page, acting on its windows as a
// user does, and waiting for the host's answers instead of for a time.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const BIN_DIR = process.env.VELK_BIN_DIR;
const ARTIFACTS = process.env.VELK_ARTIFACTS;
const CHROMIUM = process.env.VELK_CHROMIUM || '/usr/bin/chromium';

const isRoot = () => !!process.getuid && process.getuid() === 0;

// Starts velk-client with the given arguments (plus --listen on a free
// loopback port and an application folder of its own unless given; env
// adds to the environment), and resolves once it printed its address.
// stop() ends it and asserts that it stopped cleanly; end() only ends it,
// for a test that judges the stop itself or has failed already.
async function startHost(args, { appDir, env } = {}) {
  const ownDir = !appDir;
  const dir = appDir || fs.mkdtempSync(path.join(os.tmpdir(), 'velk-browser-'));
  let log = '';
  const proc = spawn(path.join(BIN_DIR, 'velk-client'), ['--listen', '127.0.0.1:0', '--app-dir', dir, ...args],
    { stdio: ['ignore', 'pipe', 'pipe'], env: env ? { ...process.env, ...env } : process.env });
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  const waiting = [];
  proc.stderr.on('data', (d) => {
    log += d;
    for (const w of waiting.splice(0)) (w.re.test(log) ? w.resolve() : waiting.push(w));
  });
  // One SIGTERM only, also after a test's own: a second one asks
  // velk-client to stop at once, without taking its sandbox down itself.
  const end = async () => {
    if (!proc.killed && proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
    const r = await exited;
    if (ownDir) fs.rmSync(dir, { recursive: true, force: true });
    return r;
  };
  const m = await new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const found = /http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{64})/.exec(out);
      if (found) resolve(found);
    });
    exited.then((r) => reject(new Error(`velk-client ended (${JSON.stringify(r)}):\n${log}`)));
  }).catch(async (e) => { await end(); throw e; });
  return {
    url: m[0],
    port: Number(m[1]),
    token: m[2],
    appDir: dir,
    proc,
    exited,
    log: () => log,
    // Resolves once the host has logged a line that matches.
    logged: (re) => new Promise((resolve) => (re.test(log) ? resolve() : waiting.push({ re, resolve }))),
    end,
    async stop() {
      const r = await end();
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

// A page in a context of its own, not yet loaded, with no time limit on
// waiting: every wait waits for the host's answer, and the test's own
// timeout ends a test that hangs. page.pageErrors collects its errors.
async function newPage(browser, { viewport = { width: 1000, height: 560 } } = {}) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  page.setDefaultTimeout(0);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.pageErrors = errors;
  return page;
}

// newPage, loaded from url, once the frame and its page are drawn.
async function openPage(browser, url, options) {
  const page = await newPage(browser, options);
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

// Waits until the element has this text, or (an input) this value.
function waitText(page, selector, text) {
  return page.waitForFunction(([s, t]) => {
    const el = document.querySelector(s);
    return !!el && el.textContent === t;
  }, [selector, text]);
}

function waitValue(page, selector, value) {
  return page.waitForFunction(([s, v]) => {
    const el = document.querySelector(s);
    return !!el && el.value === v;
  }, [selector, value]);
}

function textOf(page, selector) {
  return page.$eval(selector, (el) => el.textContent);
}

// The dotted text of an IP address control as the page shows it.
function addressOf(page, id) {
  return page.$$eval(`${ctrl(id)} .ipfield input`, (els) => els.map((e) => e.value).join('.'));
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

// Chooses an adapter in the page's combo box and waits for its form.
async function chooseAdapter(page, name) {
  await clickWindow(page, ctrl(13383));
  await page.locator(`${ctrl(13383)} .item`, { hasText: name }).click();
  await waitText(page, `${ctrl(13383)} .txt`, name);
  await settle(page);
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

// A plain HTTP request to the host on 127.0.0.1:port; resolves with the
// status, the headers and the body (or upgraded: true for a WebSocket
// upgrade, whose socket is closed at once).
function request(port, options) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method: 'GET', ...options }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
    });
    req.on('upgrade', (res, socket) => {
      socket.destroy();
      resolve({ status: res.statusCode, headers: res.headers, upgraded: true });
    });
    req.on('error', reject);
    req.end();
  });
}

// nmcli on the NetworkManager of the sandbox whose state folder is stateDir,
// on the sandbox's own bus (never the machine's); its output, trimmed.
function nmcli(stateDir, args) {
  return execFileSync('/usr/bin/nmcli', args, {
    env: { ...process.env, DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${stateDir}/nm/bus/system_bus_socket` },
  }).toString().trim();
}

function artifact(name) {
  if (!ARTIFACTS) return null;
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  return path.join(ARTIFACTS, name);
}

module.exports = {
  BIN_DIR, ARTIFACTS, CHROMIUM, isRoot, startHost, launchBrowser, newPage, openPage, settle, ctrl, clickWindow,
  waitText, waitValue, textOf, addressOf, typeAddress, chooseAdapter, answerMessageBox, request, nmcli, artifact,
};
