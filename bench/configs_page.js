#!/usr/bin/env node
// Benchmark of the saved-configuration list in the browser (prints figures;
// not a test): velk-client --sandbox on an application folder holding
// 1,000, 10,000 and 100,000 saved configurations (written by
// BUILD/bench/configs_fill through the page's own store), the real page
// opened in Chromium (playwright-core, as the browser tests drive it), and
// for each count:
//   first     from the page's load until the first saved configuration's
//             button is drawn (in the document, with its name, and a box);
//   last      from a drag of the column's scroll bar thumb to its bottom
//             until the last configuration's button is drawn inside the
//             column, and the whole from the load;
//   heap      the tab's JavaScript heap in use (Runtime.getHeapUsage) and
//             its DOM nodes once the last one is shown;
//   host RSS  velk-client's resident memory then.
//
//   node bench/configs_page.js BUILD_DIR/bin [count...]
//
// Needs root (the sandbox's network namespace), Chromium and playwright-core
// (NODE_PATH; scripts/run-bench.sh sets it to the browser tests' packages);
// says why and exits 0 without figures when one is missing.
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const BIN_DIR = process.argv[2];
const COUNTS = process.argv.length > 3 ? process.argv.slice(3).map(Number) : [1000, 10000, 100000];
const FILL = BIN_DIR && path.join(BIN_DIR, '..', 'bench', 'configs_fill');
const CHROMIUM = process.env.VELK_CHROMIUM || ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find(fs.existsSync);
const BUTTON = 14101;  // a configuration button
const COLUMN = 14102;  // the column that holds them

if (!BIN_DIR || !fs.existsSync(path.join(BIN_DIR, 'velk-client'))) {
  console.error('usage: node bench/configs_page.js BUILD_DIR/bin [count...]   (velk-client and configs_fill built)');
  process.exit(2);
}
let chromium;
try {
  ({ chromium } = require('playwright-core'));
} catch {
  console.log('skipped: playwright-core is not installed (NODE_PATH; the browser tests install it)');
  process.exit(0);
}
if (!CHROMIUM) { console.log('skipped: chromium is not installed'); process.exit(0); }
if (!process.getuid || process.getuid() !== 0) { console.log('skipped: needs root (the sandbox network)'); process.exit(0); }
if (!fs.existsSync(FILL)) { console.error(`${FILL} is missing; build the project first`); process.exit(1); }

// velk-client --sandbox on appDir; resolves with its address once printed.
function startHost(appDir) {
  const proc = spawn(path.join(BIN_DIR, 'velk-client'), ['--sandbox', '--listen', '127.0.0.1:0', '--app-dir', appDir],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  proc.stderr.on('data', (d) => { log += d; });
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  return new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}/.exec(out);
      if (m) resolve({ url: m[0], proc, exited, log: () => log });
    });
    exited.then((r) => reject(new Error(`velk-client ended (${JSON.stringify(r)}):\n${log}`)));
  });
}

function rssMb(pid) {
  const m = /VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) / 1024 : NaN;
}

// Resolves once the button named `name` is drawn with a box; with
// inColumn, once it lies wholly inside the column's box too.
function waitButton(page, name, inColumn) {
  return page.waitForFunction(([ctrl, column, text, inside]) => {
    const col = document.querySelector(`.frame [data-ctrl="${column}"]`);
    if (!col) return false;
    // The buttons are the children of one window inside the column (the
    // column itself, or the sheet it scrolls): the last buttons its last
    // children, the first ones its first; look from the end asked for.
    // A window with very many children keeps them in blocks (.kids-block).
    const one = col.querySelector(`[data-ctrl="${ctrl}"]`);
    if (!one) return false;
    const sheet = one.parentElement.classList.contains('kids-block') ? one.parentElement.parentElement : one.parentElement;
    const blocks = sheet.querySelectorAll(':scope > .kids-block');
    const ends = blocks.length ? [blocks[inside ? blocks.length - 1 : 0]] : [sheet];
    if (blocks.length > 1) ends.push(blocks[inside ? blocks.length - 2 : 1]);
    const kids = ends.flatMap((b) => {
      const list = Array.from(b.children);
      return inside ? list.reverse() : list;
    });
    const n = kids.length;
    for (let k = 0; k < Math.min(n, 64); ++k) {
      const el = kids[k];
      if (!el.dataset) continue;
      const cap = el.dataset.ctrl === String(ctrl) ? el.querySelector('.cap') : null;
      if (!cap || cap.textContent !== text) continue;
      const b = el.getBoundingClientRect();
      if (b.width <= 0 || b.height <= 0) return false;
      if (!inside) return true;
      const c = col.getBoundingClientRect();
      return b.top >= c.top && b.bottom <= c.bottom;
    }
    return false;
  }, [BUTTON, COLUMN, name, inColumn], { polling: 'raf', timeout: 0 });
}

async function runCount(browser, n) {
  const appDir = fs.mkdtempSync(path.join(os.tmpdir(), 'velk-bench-page-'));
  let host;
  try {
    execFileSync(FILL, [appDir, String(n)]);
    const fileMb = fs.statSync(path.join(appDir, 'UserConfig_Ip.dat')).size / 1e6;
    host = await startHost(appDir);
    const context = await browser.newContext({ viewport: { width: 1000, height: 900 } });
    const page = await context.newPage();
    page.setDefaultTimeout(0);
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    const cdp = await context.newCDPSession(page);
    const t0 = performance.now();
    await page.goto(host.url);
    await waitButton(page, '配置0', false);
    const first = performance.now() - t0;

    // The thumb dragged to the bottom of its bar, as a user does (the tab is
    // high enough for the whole column).
    const bar = page.locator(`.frame [data-ctrl="${COLUMN}"] .scrollbar`);
    const thumb = bar.locator('.sb-thumb');
    const tb = await thumb.boundingBox();
    const bb = await bar.boundingBox();
    if (!tb || !bb) throw new Error('the column shows no scroll bar');
    const t1 = performance.now();
    await page.mouse.move(tb.x + tb.width / 2, tb.y + tb.height / 2);
    await page.mouse.down();
    await page.mouse.move(tb.x + tb.width / 2, bb.y + bb.height - 1, { steps: 4 });
    await page.mouse.up();
    await waitButton(page, `配置${n - 1}`, true);
    const t2 = performance.now();
    const heap = await cdp.send('Runtime.getHeapUsage');
    const dom = await cdp.send('Memory.getDOMCounters');
    const rss = rssMb(host.proc.pid);
    if (errors.length) throw new Error('page errors: ' + errors.join('; '));
    await context.close();
    return { n, fileMb, first, last: t2 - t1, whole: t2 - t0, heapMb: heap.usedSize / 1e6, nodes: dom.nodes, rss };
  } finally {
    if (host) {
      host.proc.kill('SIGTERM');
      await host.exited;
    }
    fs.rmSync(appDir, { recursive: true, force: true });
  }
}

(async () => {
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  let status = 0;
  console.log('the saved configurations in Chromium (velk-client --sandbox, the real page; goal in brackets)');
  console.log(['configs', 'file MB', 'first ms [<=1000]', 'last ms (from load)', 'JS heap MB', 'DOM nodes', 'host RSS MB']
    .map((s, i) => s.padStart(i ? 20 : 8)).join(''));
  try {
    for (const n of COUNTS) {
      try {
        const r = await runCount(browser, n);
        console.log([String(n).padStart(8), r.fileMb.toFixed(1), r.first.toFixed(0),
          `${r.last.toFixed(0)} (${r.whole.toFixed(0)})`, r.heapMb.toFixed(1), String(r.nodes), r.rss.toFixed(1)]
          .map((s, i) => (i ? s.padStart(20) : s)).join(''));
      } catch (e) {
        status = 1;
        console.log(`${String(n).padStart(8)}  failed: ${e.message.split('\n')[0]}`);
        console.error(e);
      }
    }
  } finally {
    await browser.close();
  }
  process.exit(status);
})();
