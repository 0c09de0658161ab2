// The frame's status line on velk-client --sandbox: the chosen adapter's
// live state (link, addresses held, gateway, DNS, hardware address) as the
// kernel has it, refreshed by the kernel's notifications without a reload:
// a change made with `ip` inside the sandbox, and a DHCP lease that the
// page's form (which leaves a DHCP adapter's fields empty) does not show.
// With NetworkManager running the sandbox's adapters, its lease and DNS
// servers, and a change made through it. And the note while a second tab
// is connected. At 96 and 144 dpi it lies in the frame, below the page.
// Needs root; skipped otherwise. Screenshots: status-<dpi>.png,
// status-dhcp.png, status-tabs.png.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const {
  BIN_DIR, isRoot, startHost, launchBrowser, openPage, settle, ctrl, clickWindow, waitText, addressOf, typeAddress,
  chooseAdapter, answerMessageBox, nmcli, artifact,
} = require('./support/host');

const why = !isRoot() ? 'needs root (network namespaces)'
  : !fs.existsSync(path.join(BIN_DIR || '', 'VELKPlug_TcpipConfig.so')) ? 'the page module is not built' : '';

const LINE = '.frame > .statusline';
const field = (name) => `${LINE} [data-field="${name}"]`;

// The sandbox velk-client named when it built it.
async function sandboxName(host) {
  let named;
  while (!(named = /building the sandbox network (\S+) in /.exec(host.log()))) {
    await new Promise((resolve) => host.proc.stderr.once('data', resolve));
  }
  return named[1];
}

// `ip` inside the sandbox's computer, where its adapters are.
const ipInSandbox = (sandbox, ...args) => execFileSync('ip', ['-n', `${sandbox}-pc`, ...args], { encoding: 'utf8' });

// Waits until a field of the line holds text that matches.
function waitField(page, name, re) {
  return page.waitForFunction(([s, src, flags]) => {
    const el = document.querySelector(s);
    return !!el && new RegExp(src, flags).test(el.textContent);
  }, [field(name), re.source, re.flags]);
}

const linkOf = (page) => page.$eval(field('link'), (el) => el.dataset.link);

for (const dpi of [96, 144]) {
  test(`at ${dpi} dpi the status line shows the adapter as the kernel holds it and follows ip inside the sandbox`,
    { skip: why || false, timeout: 180000 }, async () => {
      const host = await startHost(['--sandbox', '--dpi', String(dpi)]);
      const browser = await launchBrowser();
      try {
        const sandbox = await sandboxName(host);
        const page = await openPage(browser, host.url, { viewport: { width: 1440, height: 800 } });
        await waitText(page, `${ctrl(13383)} .txt`, 'eth0');
        await waitText(page, field('id'), 'eth0');
        assert.equal(await linkOf(page), 'up');
        assert.equal(await page.textContent(field('ip')), 'IP 192.168.77.10/24');
        assert.equal(await page.textContent(field('gw')), '网关 192.168.77.1');
        assert.equal(await page.textContent(field('mac')), 'MAC 02-00-76-00-00-10');
        assert.equal(await page.$eval(LINE, (el) => `${el.getAttribute('role')} ${el.getAttribute('aria-live')}`),
          'status polite');
        assert.equal(await page.textContent(`${LINE} .sl-note`), '', 'one tab: no note');

        // In the frame, below the page, inside the frame's box, its text
        // grown with the density, on one line that is not cut.
        const box = (s) => page.locator(s).boundingBox();
        const [frame, dlg, line] = [await box('.frame'), await box('.frame > .dlg'), await box(LINE)];
        assert.ok(line.y >= dlg.y + dlg.height, `below the page: ${JSON.stringify({ dlg, line })}`);
        assert.ok(line.y + line.height <= frame.y + frame.height + 0.5 && line.x >= frame.x &&
          line.x + line.width <= frame.x + frame.width, `inside the frame: ${JSON.stringify({ frame, line })}`);
        const fontPx = await page.$eval(LINE, (el) => parseFloat(getComputedStyle(el).fontSize));
        assert.equal(fontPx, 12 * dpi / 96);
        assert.ok(line.height >= fontPx * 1.5, `room for its text: ${line.height}`);
        // Drawn on the frame itself: no field takes the look of a window
        // kind (a white field box behind an address, say).
        const backgrounds = await page.$$eval(`${LINE} *`, (els) =>
          [...new Set(els.map((el) => getComputedStyle(el).backgroundColor))]);
        assert.deepEqual(backgrounds, ['rgba(0, 0, 0, 0)']);
        const cut = await page.$eval(`${LINE} .sl-parts`, (el) => el.scrollWidth > el.clientWidth);
        assert.equal(cut, false, 'the whole line fits the frame');
        const shot = artifact(`status-${dpi}.png`);
        if (shot) await page.screenshot({ path: shot });

        // Changes made behind the page's back, inside the sandbox.
        ipInSandbox(sandbox, 'addr', 'add', '192.168.77.99/24', 'dev', 'eth0');
        await waitField(page, 'ip', /^IP 192\.168\.77\.10\/24、192\.168\.77\.99\/24$/);
        ipInSandbox(sandbox, 'route', 'replace', 'default', 'via', '192.168.77.2', 'dev', 'eth0');
        await waitField(page, 'gw', /^网关 192\.168\.77\.2$/);
        ipInSandbox(sandbox, 'link', 'set', 'eth0', 'down');
        await page.waitForFunction((s) => document.querySelector(s).dataset.link === 'off', field('link'));
        assert.equal(await page.textContent(field('link')), '已禁用');
        ipInSandbox(sandbox, 'link', 'set', 'eth0', 'up');
        await page.waitForFunction((s) => document.querySelector(s).dataset.link === 'up', field('link'));
        ipInSandbox(sandbox, 'addr', 'del', '192.168.77.99/24', 'dev', 'eth0');
        await waitField(page, 'ip', /^IP 192\.168\.77\.10\/24$/);
        // The form still shows the page's own reading.
        assert.equal(await addressOf(page, 13330), '192.168.77.10');
        assert.deepEqual(page.pageErrors, []);
      } finally {
        await browser.close();
        await host.stop();
      }
    });
}

test('a DHCP lease appears in the status line without a reload, while the form stays empty',
  { skip: why || false, timeout: 180000 }, async () => {
    const host = await startHost(['--sandbox']);
    const browser = await launchBrowser();
    try {
      const page = await openPage(browser, host.url);
      await waitText(page, `${ctrl(13383)} .txt`, 'eth0');
      await chooseAdapter(page, 'eth1');
      await waitText(page, field('id'), 'eth1');
      assert.equal(await page.textContent(field('ip')), 'IP 无', 'no address before the lease');
      // Automatic address and DNS, applied.
      await clickWindow(page, ctrl(13342));
      await clickWindow(page, ctrl(13340));
      await settle(page);
      await clickWindow(page, ctrl(13312));
      const box = page.locator('.dlg.msgbox');
      await box.waitFor();
      await waitField(page, 'ip', /^IP 192\.168\.88\.(1[0-4]\d|150)\/24（DHCP）$/);
      await waitField(page, 'gw', /^网关 192\.168\.88\.1$/);
      await waitField(page, 'dns', /^DNS 192\.168\.88\.1$/);
      const shot = artifact('status-dhcp.png');
      if (shot) await page.screenshot({ path: shot });
      await page.locator('.dlg.msgbox .push', { hasText: '确定' }).click();
      await box.waitFor({ state: 'detached' });
      await settle(page);
      assert.equal(await addressOf(page, 13330), '...', 'the form leaves a DHCP adapter\'s address empty');
      assert.deepEqual(page.pageErrors, []);
    } finally {
      await browser.close();
      await host.stop();
    }
  });

const whyNm = why || (!fs.existsSync('/usr/sbin/NetworkManager') ? 'NetworkManager is not installed' : '');

test('with NetworkManager running the adapters, the line shows its lease and DNS and follows its changes',
  { skip: whyNm || false, timeout: 180000 }, async () => {
    const host = await startHost(['--sandbox-nm']);
    const stateDir = `/run/velk-sandbox-${host.proc.pid}`;
    const browser = await launchBrowser();
    try {
      const page = await openPage(browser, host.url);
      await waitText(page, `${ctrl(13383)} .txt`, 'eth0');
      await chooseAdapter(page, 'eth1');
      await waitText(page, field('id'), 'eth1');
      assert.equal(await page.$eval(LINE, (el) => el.dataset.via), 'networkmanager');
      // NetworkManager's own DHCP: the lease, and the DNS servers it holds.
      await waitField(page, 'ip', /^IP 192\.168\.88\.(1[0-4]\d|150)\/24（DHCP）$/);
      await waitField(page, 'dns', /^DNS 192\.168\.88\.1$/);
      // A fixed DNS server applied through NetworkManager: only its signals
      // tell of the DNS it then holds (nothing of it reaches the kernel).
      await clickWindow(page, ctrl(13339));
      await typeAddress(page, 13332, '192.168.88.53');
      await clickWindow(page, ctrl(13312));
      assert.match(await answerMessageBox(page), /修改电脑网络配置成功！/);
      await waitField(page, 'dns', /^DNS 192\.168\.88\.53$/);
      assert.equal(nmcli(stateDir, ['-g', 'IP4.DNS', 'dev', 'show', 'eth1']), '192.168.88.53');
      await waitField(page, 'ip', /^IP 192\.168\.88\.(1[0-4]\d|150)\/24（DHCP）$/);
      assert.deepEqual(page.pageErrors, []);
    } finally {
      await browser.close();
      await host.stop();
    }
  });

test('a second tab brings a quiet note to both; closing it takes the note away',
  { skip: why || false, timeout: 180000 }, async () => {
    const host = await startHost(['--sandbox']);
    const browser = await launchBrowser();
    try {
      const first = await openPage(browser, host.url);
      await waitText(first, field('id'), 'eth0');
      assert.equal(await first.textContent(`${LINE} .sl-note`), '');
      const second = await openPage(browser, host.url);
      await waitText(second, field('id'), 'eth0');
      const note = '另有 1 个标签页连接着此程序';
      await waitText(first, `${LINE} .sl-note`, note);
      await waitText(second, `${LINE} .sl-note`, note);
      const shot = artifact('status-tabs.png');
      if (shot) await first.screenshot({ path: shot });
      await second.context().close();
      await waitText(first, `${LINE} .sl-note`, '');
      assert.equal(await first.$eval(`${LINE} .sl-note`, (el) => el.getClientRects().length), 0, 'the note is gone');
    } finally {
      await browser.close();
      await host.stop();
    }
  });
