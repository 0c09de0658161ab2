#!/usr/bin/env node
// Benchmark of the frame's status line (prints figures; not a test): the
// time from an address change made with `ip` inside the sandbox to
//   - the "status" message that tells it arriving at a WebSocket client on
//     loopback (the kernel's notification, the io thread, the UI thread's
//     reading, the message), and
//   - the status line in a Chromium tab showing it (when playwright-core is
//     installed: `make test` puts it in BUILD_DIR/browser-tests),
// min, median and max over 100 changes (an address added, then removed).
// The changes go through one `ip -batch` process, so that starting `ip`
// is not counted.
//
//   node bench/status.js BUILD_DIR/bin [changes]
//
// Runs velk-client --sandbox on a random loopback port; needs root.
'use strict';

const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { performance } = require('node:perf_hooks');

const BIN_DIR = process.argv[2];
const CHANGES = Number(process.argv[3] || 100);
if (!BIN_DIR || !fs.existsSync(path.join(BIN_DIR, 'velk-client'))) {
  console.error('usage: node bench/status.js BUILD_DIR/bin [changes]   (velk-client and its page built)');
  process.exit(2);
}
if (!process.getuid || process.getuid() !== 0) {
  console.log('status line: skipped (velk-client --sandbox needs root)');
  process.exit(0);
}

// The wall clock in milliseconds with the monotonic clock's resolution; the
// browser's performance.timeOrigin + performance.now() is the same clock.
const now = () => performance.timeOrigin + performance.now();

// A minimal WebSocket client: text frames in, nothing out but the upgrade.
function connect(port, token, onText) {
  return new Promise((resolve, reject) => {
    const sock = net.connect({ host: '127.0.0.1', port, noDelay: true });
    let buf = Buffer.alloc(0);
    let upgraded = false;
    sock.on('data', (d) => {
      buf = Buffer.concat([buf, d]);
      if (!upgraded) {
        const end = buf.indexOf('\r\n\r\n');
        if (end < 0) return;
        if (!/ 101 /.test(buf.subarray(0, end).toString())) { reject(new Error('upgrade refused')); return; }
        upgraded = true;
        buf = buf.subarray(end + 4);
        resolve(sock);
      }
      for (;;) {
        if (buf.length < 2) return;
        let len = buf[1] & 0x7f;
        let off = 2;
        if (len === 126) { if (buf.length < 4) return; len = buf.readUInt16BE(2); off = 4; }
        else if (len === 127) { if (buf.length < 10) return; len = Number(buf.readBigUInt64BE(2)); off = 10; }
        if (buf.length < off + len) return;
        const at = now();
        if ((buf[0] & 0x0f) === 1) onText(buf.subarray(off, off + len).toString('utf8'), at);
        buf = buf.subarray(off + len);
      }
    });
    sock.on('error', reject);
    sock.on('connect', () => sock.write(`GET /ws?token=${token} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n` +
      'Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n' +
      `Sec-WebSocket-Key: ${crypto.randomBytes(16).toString('base64')}\r\n\r\n`));
  });
}

function startHost() {
  const dir = fs.mkdtempSync('/tmp/velk-bench-status-');
  const host = spawn(path.join(BIN_DIR, 'velk-client'), ['--sandbox', '--listen', '127.0.0.1:0', '--app-dir', dir],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  host.stderr.on('data', (d) => { log += d; });
  return new Promise((resolve, reject) => {
    let out = '';
    host.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{64})/.exec(out);
      const named = /building the sandbox network (\S+) in /.exec(log);
      if (m && named) resolve({ host, url: m[0], port: Number(m[1]), token: m[2], sandbox: named[1], dir });
    });
    host.on('exit', (code) => reject(new Error(`velk-client ended (${code}):\n${log}`)));
  });
}

function stats(values) {
  const v = [...values].sort((a, b) => a - b);
  return { n: v.length, min: v[0], median: v[Math.floor(v.length / 2)], max: v[v.length - 1] };
}
const fmt = (s) => `min ${s.min.toFixed(2)} ms, median ${s.median.toFixed(2)} ms, max ${s.max.toFixed(2)} ms (n=${s.n})`;

let chromium = null;
try { ({ chromium } = require('playwright-core')); } catch (e) { chromium = null; }
const CHROMIUM = process.env.VELK_CHROMIUM || '/usr/bin/chromium';

async function main() {
  const h = await startHost();
  let browser = null;
  const ip = spawn('ip', ['-n', `${h.sandbox}-pc`, '-force', '-batch', '-'], { stdio: ['pipe', 'ignore', 'inherit'] });
  try {
    // The raw client: each status message, when it arrived.
    let waiting = null;
    const ws = await connect(h.port, h.token, (text, at) => {
      if (waiting && text.includes('"t":"status"') && waiting.test(text)) { const w = waiting; waiting = null; w.done(at); }
    });
    const arrival = (test) => new Promise((done) => { waiting = { test, done }; });

    // The tab: a MutationObserver notes when the line says what is waited for.
    let page = null;
    if (chromium && fs.existsSync(CHROMIUM)) {
      browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--headless', '--disable-gpu'] });
      page = await (await browser.newContext()).newPage();
      page.setDefaultTimeout(0);
      await page.goto(h.url);
      await page.waitForFunction(() => {
        const el = document.querySelector('.frame > .statusline [data-field="ip"]');
        return el && el.textContent.includes('192.168.77.10/24');
      });
    }
    const shown = (has) => page.evaluate((want) => new Promise((resolve) => {
      const line = document.querySelector('.frame > .statusline');
      const says = () => line.textContent.includes('192.168.77.100/24') === want;
      if (says()) { resolve(performance.timeOrigin + performance.now()); return; }
      const mo = new MutationObserver(() => {
        if (says()) { mo.disconnect(); resolve(performance.timeOrigin + performance.now()); }
      });
      mo.observe(line, { subtree: true, childList: true, characterData: true });
    }), has);

    const toClient = [];
    const toTab = [];
    for (let i = 0; i < CHANGES; ++i) {
      const add = i % 2 === 0;
      const got = arrival((t) => t.includes('192.168.77.100') === add);
      const inTab = page ? shown(add) : null;
      // The observer is in place before the change is made.
      if (page) await page.evaluate(() => 0);
      const t0 = now();
      ip.stdin.write(`addr ${add ? 'add' : 'del'} 192.168.77.100/24 dev eth0\n`);
      toClient.push((await got) - t0);
      if (inTab) toTab.push((await inTab) - t0);
    }
    console.log(`status line, ip addr add/del inside the sandbox to the "status" message at a WebSocket client: ${fmt(stats(toClient))}`);
    if (page) console.log(`status line, ip addr add/del inside the sandbox to the line changed in Chromium: ${fmt(stats(toTab))}`);
    else console.log('status line in Chromium: skipped (playwright-core or Chromium missing)');
    ws.destroy();
  } finally {
    ip.stdin.end();
    if (browser) await browser.close();
    h.host.kill('SIGTERM');
    await new Promise((r) => h.host.once('exit', r));
    fs.rmSync(h.dir, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
