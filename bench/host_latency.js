#!/usr/bin/env node
// Benchmark of velk-client's browser connection (prints figures; not a test):
//   - input to the changed state arriving at a WebSocket client on loopback:
//     a press and release on a push button whose handler changes a static,
//     until the "changes" message with the new text has arrived, median and
//     p99 over 1,000 clicks; the host's own part of it, from the latency
//     trace in the acks (VELK_TRACE_LATENCY=1, docs/PROTOCOL.md); and the
//     round trip of a WebSocket ping, which the io thread answers with a
//     pong by itself (loopback, framing, the client; no input is parsed);
//   - the snapshot's size and time for a page of 60 controls;
//   - the host's memory at rest (RSS);
//   - typing through the browser (Chromium driven by playwright-core, when
//     it is installed: `make test` puts it in BUILD_DIR/browser-tests):
//     1,000 characters typed at full speed into an edit field through a
//     proxy that delays each direction by 0, 50 and 150 ms; the text must
//     be exact, and the time from the last key to the last character shown
//     is compared with one round trip (twice the delay) plus 5 ms; and
//     200 characters at 100 keys a second (still several times the fastest
//     typist), the same figures. At full speed the lag is mostly Chromium's
//     own: under a flood of synthetic key events it hands the page the
//     socket's messages late (a raw WebSocket client sees every answer of
//     the host within a fraction of a millisecond meanwhile).
//
//   node bench/host_latency.js BUILD_DIR/bin [clicks]
//
// Runs velk-client with the test plug-in (tests/browser/testplugin) on a
// random loopback port. Needs only Node.js: the WebSocket client below is a
// minimal one on a plain TCP socket (TCP_NODELAY), so that it adds as
// little of its own as it can.
'use strict';

const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');

const BIN_DIR = process.argv[2];
const CLICKS = Number(process.argv[3] || 1000);
const CONTROLS = 60;
const SNAPSHOTS = 50;
if (!BIN_DIR || !fs.existsSync(path.join(BIN_DIR, 'velk-client'))) {
  console.error('usage: node bench/host_latency.js BUILD_DIR/bin [clicks]   (velk-client and VELKPlug_Test.so built)');
  process.exit(2);
}

// ---- a minimal WebSocket client -------------------------------------------------

class Ws {
  static connect(port, token) {
    return new Promise((resolve, reject) => {
      const sock = net.connect({ host: '127.0.0.1', port, noDelay: true });
      const key = crypto.randomBytes(16).toString('base64');
      const ws = new Ws(sock);
      let head = Buffer.alloc(0);
      const onData = (d) => {
        head = Buffer.concat([head, d]);
        const end = head.indexOf('\r\n\r\n');
        if (end < 0) return;
        sock.off('data', onData);
        const status = head.subarray(0, end).toString().split('\r\n')[0];
        if (!/ 101 /.test(status)) { reject(new Error('upgrade refused: ' + status)); sock.destroy(); return; }
        sock.on('data', (x) => ws.feed(x));
        ws.feed(head.subarray(end + 4));
        resolve(ws);
      };
      sock.on('data', onData);
      sock.on('error', reject);
      sock.on('connect', () => {
        sock.write(`GET /ws?token=${token} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: Upgrade\r\n` +
          `Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: ${key}\r\n\r\n`);
      });
    });
  }

  constructor(sock) {
    this.sock = sock;
    this.buf = Buffer.alloc(0);
    this.waiters = [];
    this.queue = [];
  }

  feed(d) {
    this.buf = this.buf.length ? Buffer.concat([this.buf, d]) : d;
    for (;;) {
      if (this.buf.length < 2) return;
      let len = this.buf[1] & 0x7f;
      let off = 2;
      if (len === 126) { if (this.buf.length < 4) return; len = this.buf.readUInt16BE(2); off = 4; }
      else if (len === 127) { if (this.buf.length < 10) return; len = Number(this.buf.readBigUInt64BE(2)); off = 10; }
      if (this.buf.length < off + len) return;
      const opcode = this.buf[0] & 0x0f;
      const payload = this.buf.subarray(off, off + len);
      this.buf = this.buf.subarray(off + len);
      if (opcode === 1) this.deliver({ at: process.hrtime.bigint(), text: payload.toString('utf8') });
      else if (opcode === 0xa) this.deliver({ at: process.hrtime.bigint(), pong: payload.toString('utf8') });
    }
  }

  deliver(m) {
    const w = this.waiters.shift();
    if (w) w(m); else this.queue.push(m);
  }

  next() {
    const m = this.queue.shift();
    if (m) return Promise.resolve(m);
    return new Promise((resolve) => this.waiters.push(resolve));
  }

  send(text) { this.frame(0x1, text); }

  // A ping (at most 125 bytes); its pong is delivered as { at, pong }.
  ping(text) { this.frame(0x9, text); }

  frame(opcode, text) {
    const payload = Buffer.from(text, 'utf8');
    const mask = crypto.randomBytes(4);
    const head = payload.length < 126 ? Buffer.from([0x80 | opcode, 0x80 | payload.length])
      : Buffer.from([0x80 | opcode, 0x80 | 126, payload.length >> 8, payload.length & 0xff]);
    const body = Buffer.alloc(payload.length);
    for (let i = 0; i < payload.length; ++i) body[i] = payload[i] ^ mask[i & 3];
    this.sock.write(Buffer.concat([head, mask, body]));
  }

  close() { this.sock.destroy(); }
}

// ---- helpers ------------------------------------------------------------------------

// The host's own lines are kept out of the figures; they are shown only
// when it fails.
function startHost(extra, args = [], trace = true) {
  const host = spawn(path.join(BIN_DIR, 'velk-client'), ['--plugin', 'VELKPlug_Test', '--listen', '127.0.0.1:0', ...args],
    { stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, VELKPLUG_TEST_EXTRA: String(extra), VELK_TRACE_LATENCY: trace ? '1' : '0' } });
  let log = '';
  host.stderr.on('data', (d) => { log += d; });
  return new Promise((resolve, reject) => {
    let out = '';
    host.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{64})/.exec(out);
      if (m) resolve({ host, port: Number(m[1]), token: m[2], log: () => log });
    });
    host.on('exit', (code) => reject(new Error(`velk-client ended (${code}):\n${log}`)));
  });
}

function rssKiB(pid) {
  const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) : NaN;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const us = (ns) => Number(ns) / 1000;

function stats(values) {
  const v = [...values].sort((a, b) => a - b);
  const q = (p) => v[Math.min(v.length - 1, Math.floor(p * v.length))];
  return { n: v.length, min: v[0], median: q(0.5), p99: q(0.99), max: v[v.length - 1] };
}

function fmt(s, unit = 'ms', scale = 1 / 1000) {
  const f = (x) => (x * scale).toFixed(3);
  return `median ${f(s.median)} ${unit}, p99 ${f(s.p99)} ${unit}, min ${f(s.min)}, max ${f(s.max)} (n=${s.n})`;
}

// Descendants of the page (the plug-in's #32770 under the frame).
function pageControls(windows) {
  const frame = windows.find((w) => w.cls === 'VelkFrame');
  const pageWin = windows.find((w) => w.parent === frame.id && w.cls === '#32770');
  const ids = new Set([pageWin.id]);
  let n = 0;
  for (const w of windows) if (ids.has(w.parent)) { ids.add(w.id); ++n; }
  return n;
}

// ---- the benchmark ---------------------------------------------------------------

async function main() {
  // The test page has 22 controls of its own (the IP fields counted); the rest are plain ones.
  const { host, port, token } = await startHost(CONTROLS - 22);
  try {
    await sleep(1000);
    const rssIdle = rssKiB(host.pid);

    // Snapshot: size and time from the upgrade request to its last byte.
    const times = [];
    let snapshot = null;
    let size = 0;
    for (let i = 0; i < SNAPSHOTS; ++i) {
      const t0 = process.hrtime.bigint();
      const ws = await Ws.connect(port, token);
      const m = await ws.next();
      times.push(us(m.at - t0));
      size = Buffer.byteLength(m.text);
      snapshot = JSON.parse(m.text);
      ws.close();
    }
    const controls = pageControls(snapshot.windows);

    const ws = await Ws.connect(port, token);
    const snap = JSON.parse((await ws.next()).text);
    const byCtrl = (id) => snap.windows.find((w) => w.ctrlId === id);
    const button = byCtrl(1007);  // 计数
    const counter = byCtrl(1006); // 点击：N
    const cx = Math.floor((button.rect[2] - button.rect[0]) / 2);
    const cy = Math.floor((button.rect[3] - button.rect[1]) / 2);
    await sleep(300);
    const rssConnected = rssKiB(host.pid);

    // The io thread's own answer: a ping and its pong, loopback and framing
    // only. Messages that were already on their way are passed over.
    const base = [];
    for (let i = 0; i < CLICKS; ++i) {
      const t0 = process.hrtime.bigint();
      ws.ping(String(i));
      let m;
      do m = await ws.next(); while (m.pong !== String(i));
      base.push(us(m.at - t0));
    }

    // Clicks: press and release, until the static's new text is in.
    // The host's part of each click from the acks of the latency trace:
    // from the io thread's receipt of the press to the moment the changes
    // after the release were handed back to it.
    const clicks = [];
    const hostParts = [];
    let seq = 0;
    for (let i = 1; i <= CLICKS + 20; ++i) {
      const want = `点击：${i}`;
      const t0 = process.hrtime.bigint();
      const down = ++seq, up = ++seq;
      ws.send(`{"t":"mouse","kind":"down","hwnd":${button.id},"x":${cx},"y":${cy},"seq":${down}}`);
      ws.send(`{"t":"mouse","kind":"up","hwnd":${button.id},"x":${cx},"y":${cy},"seq":${up}}`);
      let changedAt = 0n;
      const acks = {};
      while (!changedAt || !acks[up]) {
        const m = await ws.next();
        if (m.text.startsWith('{"t":"ack"')) {
          const a = JSON.parse(m.text);
          acks[a.seq] = a;
        } else if (!changedAt && m.text.includes('"changes"') && m.text.includes(want)) {
          const c = JSON.parse(m.text).changed.find((w) => w.id === counter.id);
          if (c && c.text === want) changedAt = m.at;
        }
      }
      if (i > 20) {  // the first ones warm up
        clicks.push(us(changedAt - t0));
        if (acks[down] && acks[down].rx) hostParts.push(acks[up].rx + acks[up].us - acks[down].rx);
      }
    }
    // Let the acks drain before the memory is read again.
    await sleep(500);
    const rssAfter = rssKiB(host.pid);
    ws.close();

    const s = stats(clicks);
    const b = stats(base);
    console.log('velk-client benchmark (loopback, test plug-in)');
    console.log(`  page: ${controls} controls, ${snapshot.windows.length} windows`);
    console.log(`  snapshot: ${size} bytes; upgrade to snapshot ${fmt(stats(times))}`);
    console.log(`  click -> changed state at the client: ${fmt(s)}`);
    console.log(`  io-thread ping -> pong (loopback):     ${fmt(b)}`);
    if (hostParts.length) {
      console.log(`  host's part of a click (trace):        ${fmt(stats(hostParts))}   [goal: p99 < 2 ms]`);
    } else {
      console.log('  host\'s part of a click: no latency trace in the acks (VELK_TRACE_LATENCY)');
    }
    console.log(`  RSS at rest: ${(rssIdle / 1024).toFixed(1)} MiB without clients, ${(rssConnected / 1024).toFixed(1)} MiB ` +
      `with one, ${(rssAfter / 1024).toFixed(1)} MiB after ${CLICKS} clicks   [goal: < 20 MiB]`);
  } finally {
    host.kill('SIGTERM');
  }
}

// ---- typing through the browser, near and far -----------------------------------------

const TYPED = 1000;
const DELAYS = [0, 50, 150];
const TYPING_RUNS = 3;

async function typingBenchmark() {
  let ok = true;
  for (const pace of [{ count: TYPED, delay: 0, what: 'at full speed' },
    { count: 200, delay: 10, what: 'at 100 keys a second' }]) {
    if (!await typingRuns(pace)) ok = false;
  }
  return ok;
}

async function typingRuns({ count, delay, what }) {
  let chromium;
  try {
    ({ chromium } = require('playwright-core'));
  } catch (e) {
    console.log('  typing through the browser: skipped (playwright-core is not installed; `make test` installs it)');
    return true;
  }
  const { startDelayProxy } = require('../tests/browser/support/delay-proxy');
  const executablePath = process.env.VELK_CHROMIUM || '/usr/bin/chromium';
  const browser = await chromium.launch({ executablePath,
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'] });
  const alphabet = 'abcdefghijklmnopqrstuvwxyz0123456789';
  const text = Array.from({ length: count }, (_, i) => alphabet[(i * 7) % alphabet.length]).join('');
  let ok = true;
  console.log(`  typing ${count} characters ${what} into an edit field, through a delaying proxy:`);
  try {
    for (const delayMs of DELAYS) {
      const lags = [];
      let exact = true;
      let typingMs = 0;
      for (let run = 0; run < TYPING_RUNS; ++run) {
        const proxy = await startDelayProxy({ delayMs });
        const h = await startHost(0, ['--allow-host', `127.0.0.1:${proxy.port}`], false);
        proxy.target(h.port);
        const context = await browser.newContext({ viewport: { width: 1000, height: 560 } });
        const page = await context.newPage();
        page.setDefaultTimeout(0);
        try {
          await page.goto(`http://127.0.0.1:${proxy.port}/?token=${h.token}`);
          const input = '[data-ctrl="1002"] input';
          await page.waitForSelector(input);
          const box = await page.locator(input).boundingBox();
          await page.mouse.click(box.x + 5, box.y + box.height / 2);
          // A first round warms the page up (fonts loaded, code compiled),
          // then the field is emptied again.
          await page.keyboard.type(text.slice(0, 50));
          await page.keyboard.press('ControlOrMeta+A');
          await page.keyboard.press('Backspace');
          await page.waitForFunction(() => document.getElementById('desk').dataset.unanswered === '0');
          // When the last key went in, and when the field first showed all of it.
          await page.$eval(input, (el, want) => {
            const proto = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
            window.benchShownAt = 0;
            Object.defineProperty(el, 'value', {
              get() { return proto.get.call(this); },
              set(v) { proto.set.call(this, v); if (v === want && !window.benchShownAt) window.benchShownAt = performance.now(); },
            });
            el.addEventListener('beforeinput', () => { window.benchLastKeyAt = performance.now(); }, true);
          }, text);
          const t0 = Date.now();
          await page.keyboard.type(text, { delay });
          typingMs += Date.now() - t0;
          await page.waitForFunction(() => window.benchShownAt > 0 &&
            document.getElementById('desk').dataset.unanswered === '0');
          const r = await page.evaluate(() => ({ last: window.benchLastKeyAt, shown: window.benchShownAt }));
          const value = await page.$eval(input, (el) => el.value);
          if (value !== text) exact = false;
          lags.push(r.shown - r.last);
        } finally {
          await context.close();
          h.host.kill('SIGTERM');
          await proxy.close();
        }
      }
      const v = [...lags].sort((a, b) => a - b);
      const bound = 2 * delayMs + 5;
      const within = v[v.length - 1] <= bound;
      if (!exact) ok = false;
      console.log(`    ${String(delayMs).padStart(3)} ms each way: text ${exact ? 'exact' : 'WRONG'}; last key -> last ` +
        `character shown min ${v[0].toFixed(1)} / median ${v[Math.floor(v.length / 2)].toFixed(1)} / max ` +
        `${v[v.length - 1].toFixed(1)} ms over ${TYPING_RUNS} runs; round trip + 5 ms = ${bound} ms ` +
        `(${within ? 'within' : 'OVER'}); typing itself took ${(typingMs / TYPING_RUNS).toFixed(0)} ms a run`);
    }
  } finally {
    await browser.close();
  }
  return ok;
}

main().then(typingBenchmark).then((ok) => { if (!ok) process.exit(1); }).catch((e) => {
  console.error(e);
  process.exit(1);
});
