// Browser tests of velk-client's web server as an attacker meets it: a
// flood of WebSocket connections, names other than its own (an SSH
// forward), --open and what the browser it starts can see, odd requests.
// Each test runs a velk-client of its own with the test plug-in.
'use strict';

const { test, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const shared = require('./support/host');
const { newPage, ctrl, clickWindow, waitText, request } = shared;

const IDC = { COUNT_TEXT: 1006, COUNT: 1007 };

// What a test started, ended after it, newest first.
const cleanups = [];
afterEach(async () => {
  while (cleanups.length) await cleanups.pop()();
});

function tmpDir(prefix) {
  const d = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  cleanups.push(() => fs.rmSync(d, { recursive: true, force: true }));
  return d;
}

// Starts velk-client with the test plug-in, ended after the test.
async function startHost(args = [], env = {}) {
  const h = await shared.startHost(['--plugin', 'VELKPlug_Test', ...args], { env });
  cleanups.push(() => h.end());
  return h;
}

async function newBrowser() {
  const browser = await shared.launchBrowser();
  cleanups.push(() => browser.close());
  return browser;
}

// The page is there, connected, and a click goes through the host.
async function pageWorks(page) {
  await page.waitForSelector('.frame .dlg');
  await page.waitForSelector('#status[hidden]', { state: 'attached' });
  const label = `${ctrl(IDC.COUNT_TEXT)} .lbl`;
  const before = await page.$eval(label, (el) => el.textContent);
  const n = Number(/(\d+)$/.exec(before)[1]);
  await clickWindow(page, ctrl(IDC.COUNT));
  await waitText(page, label, `点击：${n + 1}`);
}

// One raw request on a connection of its own; the answer's status.
function rawStatus(port, text) {
  return new Promise((resolve, reject) => {
    let got = '';
    const sock = net.connect({ host: '127.0.0.1', port }, () => sock.write(text));
    sock.on('data', (d) => {
      got += d;
      const m = /^HTTP\/1\.1 (\d+)/.exec(got);
      if (m) {
        sock.destroy();
        resolve(Number(m[1]));
      }
    });
    sock.on('error', reject);
    sock.on('close', () => resolve(0));
  });
}

// A WebSocket client of its own making that holds its connection: it
// reads whatever comes and answers every ping, as a hostile client would.
function holdWebSocket(port, token) {
  return new Promise((resolve, reject) => {
    const conn = { closed: false };
    const sock = net.connect({ host: '127.0.0.1', port }, () => {
      sock.write(`GET /ws?token=${token} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: Upgrade\r\n` +
        `Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n` +
        `Sec-WebSocket-Key: ${crypto.randomBytes(16).toString('base64')}\r\n\r\n`);
    });
    conn.sock = sock;
    let buf = Buffer.alloc(0);
    let open = false;
    const send = (op, payload) => {
      const mask = crypto.randomBytes(4);
      const body = Buffer.from(payload.map((b, i) => b ^ mask[i % 4]));
      sock.write(Buffer.concat([Buffer.from([0x80 | op, 0x80 | body.length]), mask, body]));
    };
    sock.on('data', (d) => {
      buf = Buffer.concat([buf, d]);
      if (!open) {
        const end = buf.indexOf('\r\n\r\n');
        if (end < 0) return;
        const head = buf.subarray(0, end).toString();
        buf = buf.subarray(end + 4);
        if (!/^HTTP\/1\.1 101/.test(head)) {
          sock.destroy();
          reject(new Error(head));
          return;
        }
        open = true;
        resolve(conn);
      }
      for (;;) {
        if (buf.length < 2) break;
        const op = buf[0] & 15;
        let len = buf[1] & 127;
        let off = 2;
        if (len === 126) {
          if (buf.length < 4) break;
          len = buf.readUInt16BE(2);
          off = 4;
        } else if (len === 127) {
          if (buf.length < 10) break;
          len = Number(buf.readBigUInt64BE(2));
          off = 10;
        }
        if (buf.length < off + len) break;
        const payload = buf.subarray(off, off + len);
        buf = buf.subarray(off + len);
        if (op === 9) send(10, [...payload]);  // ping: pong
        if (op === 8) sock.end();
      }
    });
    sock.on('error', () => {});
    sock.on('close', () => {
      conn.closed = true;
      if (!open) reject(new Error('closed before the upgrade'));
    });
  });
}

// Socket inodes a process holds, by descriptor.
function socketsOf(pid) {
  const out = new Map();
  const dir = `/proc/${pid}/fd`;
  for (const fd of fs.readdirSync(dir)) {
    let link = '';
    try { link = fs.readlinkSync(path.join(dir, fd)); } catch { continue; }
    const m = /^socket:\[(\d+)\]$/.exec(link);
    if (m) out.set(Number(fd), m[1]);
  }
  return out;
}

// Waits for a file that another process writes.
async function waitForFile(file) {
  while (!fs.existsSync(file)) await new Promise((r) => setTimeout(r, 20));
}

test('the browser gets in while 200 WebSocket connections are held', async () => {
  const h = await startHost();
  const held = [];
  cleanups.push(() => held.forEach((c) => c.sock.destroy()));
  for (let i = 0; i < 200; ++i) held.push(await holdWebSocket(h.port, h.token));

  const browser = await newBrowser();
  const page = await newPage(browser);
  await page.goto(h.url);
  await pageWorks(page);
  await h.logged(/all WebSocket places taken; client \d+ \(127\.0\.0\.1:\d+\), idle for \d+ s, gives way/);
  // The held connections that kept a place are still there; the browser
  // took the place of one of them.
  assert.ok(held.some((c) => !c.closed), 'some held connections keep their places');
  // Still holding: another round of 200 does not lock the page out either.
  for (let i = 0; i < 200; ++i) held.push(await holdWebSocket(h.port, h.token));
  await page.reload();
  await pageWorks(page);
});

test('through a forwarded port the page works when --allow-host names it; other names stay refused', async () => {
  // Two forwards like `ssh -L FWD:127.0.0.1:PORT`; only the first is allowed.
  let target = 0;
  const forward = () => new Promise((resolve) => {
    const server = net.createServer((inbound) => {
      const out = net.connect({ host: '127.0.0.1', port: target });
      inbound.pipe(out).pipe(inbound);
      inbound.on('error', () => out.destroy());
      out.on('error', () => inbound.destroy());
    });
    server.listen(0, '127.0.0.1', () => resolve(server));
    cleanups.push(() => new Promise((r) => server.close(r)));
  });
  const allowed = await forward();
  const other = await forward();
  const fwd = allowed.address().port;
  const h = await startHost(['--allow-host', `localhost:${fwd}`]);
  target = h.port;

  const browser = await newBrowser();
  const page = await newPage(browser);
  const blocked = [];
  page.on('console', (m) => { if (/Content Security Policy/.test(m.text())) blocked.push(m.text()); });
  await page.goto(`http://localhost:${fwd}/?token=${h.token}`);
  await pageWorks(page);  // the WebSocket reached ws://localhost:FWD
  assert.deepEqual(blocked, []);

  const refused = await page.context().newPage();
  const r = await refused.goto(`http://localhost:${other.address().port}/?token=${h.token}`);
  assert.equal(r.status(), 403);
  await h.logged(new RegExp(`Host "localhost:${other.address().port}" is not this server`));
  // A rebinding name on the allowed forward is still refused.
  const rebound = await rawStatus(fwd, `GET /?token=${h.token} HTTP/1.1\r\nHost: evil.example:${fwd}\r\n\r\n`);
  assert.equal(rebound, 403);
});

test('--open: the browser sees no token on its command line or in its environment, and the launch link works once',
  async () => {
    // A stand-in for the desktop's opener, found first on PATH: it tells
    // the test what it was given and waits until the test has looked.
    const bin = tmpDir('velk-opener-');
    const runtime = tmpDir('velk-runtime-');
    fs.chmodSync(runtime, 0o700);
    const release = path.join(bin, 'release');
    require('node:child_process').execFileSync('mkfifo', [release]);
    fs.writeFileSync(path.join(bin, 'xdg-open'), [
      '#!/bin/sh',
      'here=$(dirname "$0")',
      'printf "%s" "$$" > "$here/pid.tmp" && mv "$here/pid.tmp" "$here/pid"',
      'exec 3<"$here/release"',
      '',
    ].join('\n'), { mode: 0o755 });
    const h = await startHost(['--open'], { PATH: `${bin}:${process.env.PATH}`, XDG_RUNTIME_DIR: runtime });
    let released = false;
    // Opens the pipe without waiting: when no opener waits there, nothing is to release.
    const releaseOpener = () => {
      if (released) return;
      released = true;
      try {
        fs.closeSync(fs.openSync(release, fs.constants.O_WRONLY | fs.constants.O_NONBLOCK));
      } catch { /* no opener waiting */ }
    };
    cleanups.push(releaseOpener);

    await waitForFile(path.join(bin, 'pid'));
    const pid = Number(fs.readFileSync(path.join(bin, 'pid'), 'utf8'));
    const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean);
    const environ = fs.readFileSync(`/proc/${pid}/environ`, 'utf8');
    assert.equal(cmdline[1], path.join(bin, 'xdg-open'));
    const fileUrl = cmdline[2];
    assert.match(fileUrl, /^file:\/\/\//);
    for (const [what, text] of [['command line', cmdline.join(' ')], ['environment', environ]]) {
      assert.ok(!text.includes(h.token), `the token is not in the ${what}`);
      assert.doesNotMatch(text, /code=/, `no launch code in the ${what}`);
    }
    // None of the host's sockets (its listening socket) beyond the
    // standard streams it was meant to share.
    const hostSockets = new Set([...socketsOf(h.proc.pid)].filter(([fd]) => fd > 2).map(([, i]) => i));
    assert.ok(hostSockets.size >= 1, 'the host listens');
    const childSockets = [...socketsOf(pid)].filter(([, i]) => hostSockets.has(i));
    assert.deepEqual(childSockets, [], 'the browser holds none of the host\'s sockets');

    // The launch file: private to this user, with a one-time code only.
    const file = decodeURIComponent(new URL(fileUrl).pathname);
    assert.equal(path.dirname(path.dirname(file)), runtime);
    const st = fs.statSync(file);
    const dst = fs.statSync(path.dirname(file));
    assert.equal(st.mode & 0o777, 0o600);
    assert.equal(dst.mode & 0o777, 0o700);
    assert.equal(st.uid, process.getuid());
    const html = fs.readFileSync(file, 'utf8');
    assert.ok(!html.includes(h.token), 'the token is not in the launch file');
    const launchUrl = /url=(http:\/\/127\.0\.0\.1:\d+\/launch\?code=[0-9a-f]{64})/.exec(html)[1];
    releaseOpener();

    // The browser opens the file and lands on the page.
    const browser = await newBrowser();
    const page = await newPage(browser);
    await page.goto(fileUrl);
    await pageWorks(page);
    assert.equal(page.url(), `http://127.0.0.1:${h.port}/`);
    assert.ok(!fs.existsSync(file) && !fs.existsSync(path.dirname(file)), 'the launch file is gone once used');

    // Used once: worth nothing to anyone else.
    const again = await (await browser.newContext()).newPage();
    const r = await again.goto(launchUrl);
    assert.equal(r.status(), 403);
    assert.equal((await request(h.port, { path: new URL(launchUrl).pathname + new URL(launchUrl).search })).status, 403);
    await h.logged(/refused GET \/launch: the launch code is unknown, used or out of time/);
  });

test('a request with two Host headers is refused with 400; the favicon is answered and not logged', async () => {
  const h = await startHost();
  const own = `127.0.0.1:${h.port}`;
  assert.equal(await rawStatus(h.port, `GET /?token=${h.token} HTTP/1.1\r\nHost: ${own}\r\nHost: evil.example\r\n\r\n`), 400);
  assert.equal(await rawStatus(h.port, `GET /?token=${h.token} HTTP/1.1\r\nHost: ${own}\r\n\r\n`), 200);
  await h.logged(/refused GET \/: more than one Host header/);

  const favicon = await request(h.port, { path: '/favicon.ico', headers: { Host: own } });
  assert.equal(favicon.status, 204);
  const page = await request(h.port, { path: '/', headers: { Host: own } });
  assert.equal(page.status, 403);
  // Lines come in the order of the requests: a line of the favicon would
  // be there before this one.
  await h.logged(/refused GET \/: no token/);
  assert.doesNotMatch(h.log(), /favicon/);
});
