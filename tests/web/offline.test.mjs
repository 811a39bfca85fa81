// The page installed and offline: after one visit its service worker has the site's files, so
// that with the site's server stopped (really stopped: the protocol's offline emulation does
// not cover a worker's own fetches) the page starts and plays, whatever its query string; its
// manifest parses, names icons that exist at their sizes, and Chromium finds the page
// installable. Each test has a fresh browser profile, since a worker outlives its page.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { rmSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import * as h from './harness.mjs';

// A server and a browser of the test's own, closed however it ends.
async function withFreshBrowser(body) {
  const server = await h.serveSite();
  const browser = await h.launchBrowser();
  const dir = h.tempDir();
  try {
    await body({ server, browser, dir });
  } finally {
    await browser.close();
    await server.close();
    rmSync(dir, { recursive: true, force: true });
  }
}

// Resolves once the page's service worker is active, its files kept.
const workerActive = (page) => page.evaluate(() => navigator.serviceWorker.ready.then((registration) => new Promise((resolve) => {
  const worker = registration.active;
  if (worker.state === 'activated') resolve(worker.scriptURL);
  else worker.addEventListener('statechange', () => { if (worker.state === 'activated') resolve(worker.scriptURL); });
})));

const loaded = (page) => page.waitForFunction(() => window.keyboardPractice && window.keyboardPractice.state() === 'start',
  h.patience);
const calls = async (page) => h.withoutTimes(await page.evaluate(() => window.keyboardPractice.trace()));

test('after one visit, with the server stopped, a reload starts the toy, and so does another query string', async () => {
  await withFreshBrowser(async ({ server, browser, dir }) => {
    const { page, cdp, problems } = await h.openPage(browser, server.url, 'clock=10:00:00&trace&instant');
    assert.equal(await workerActive(page), `${server.url}service-worker.js`);
    await server.close();
    await assert.rejects(fetch(server.url), 'the server is gone');

    await page.reload({ waitUntil: 'load' });
    await loaded(page);
    await h.start(page);
    await h.playKeys(page, cdp, 'SPACE A KP7');
    h.assertSameCalls(await calls(page),
      h.withoutTimes(h.runHeadless(['--clock', '10:00:00', '--keys', 'SPACE A KP7'], dir).trace));

    // Other options, and the page named by its file: the same files from the worker.
    await page.goto(`${server.url}index.html?machine=8&clock=10:00:01&trace&instant&mute`, { waitUntil: 'load' });
    await loaded(page);
    assert.equal(await page.evaluate(() => document.getElementById('mute').checked), true);
    await h.start(page);
    await h.playKeys(page, cdp, 'SPACE B');
    h.assertSameCalls(await calls(page),
      h.withoutTimes(h.runHeadless(['--clock', '10:00:01', '--machine', '8', '--keys', 'SPACE B'], dir).trace));
    assert.deepEqual(problems, []);
  });
});

test('the manifest parses and names icons that exist at their sizes; Chromium finds the page installable', async () => {
  await withFreshBrowser(async ({ server, browser }) => {
    const { page, cdp, problems } = await h.openPage(browser, server.url, 'clock=10:00:00');
    await workerActive(page);
    const manifest = await cdp.send('Page.getAppManifest');
    assert.equal(manifest.url, `${server.url}manifest.webmanifest`);
    assert.deepEqual(manifest.errors, [], 'Chromium parses it without a complaint');
    const data = JSON.parse(manifest.data);
    assert.equal(data.name, 'keyboard-practice');
    assert.equal(data.display, 'fullscreen');
    assert.equal(data.orientation, 'landscape');
    assert.deepEqual(data.icons.map((icon) => icon.sizes), ['192x192', '512x512']);
    for (const icon of data.icons) {
      const shown = await page.evaluate(async (src) => {
        const response = await fetch(src);
        const image = new Image();
        image.src = URL.createObjectURL(await response.blob());
        await image.decode();
        return { status: response.status, type: response.headers.get('content-type'), size: `${image.naturalWidth}x${image.naturalHeight}` };
      }, new URL(icon.src, manifest.url).href);
      assert.deepEqual(shown, { status: 200, type: icon.type, size: icon.sizes }, icon.src);
    }
    assert.deepEqual((await cdp.send('Page.getInstallabilityErrors')).installabilityErrors, []);
    assert.deepEqual(problems, []);
  });
});

// What the installable test would see without a manifest, so that its check can fail.
test('opened from disk, the page names no manifest and registers no worker, and says nothing of either', async () => {
  await withFreshBrowser(async ({ browser }) => {
    const { page, cdp, problems } = await h.openPage(browser, pathToFileURL(path.join(h.siteDir, 'index.html')).href,
      'clock=10:00:00&instant');
    assert.equal(await page.evaluate(() => document.querySelector('link[rel="manifest"]')), null);
    assert.equal(await page.evaluate(() => navigator.serviceWorker === undefined ||
      navigator.serviceWorker.controller === null), true);
    const installable = await cdp.send('Page.getInstallabilityErrors');
    assert.ok(installable.installabilityErrors.length > 0, 'from disk the page is not installable');
    await h.start(page);
    await h.playKeys(page, cdp, 'SPACE A');
    assert.equal(await page.evaluate(() => document.querySelector('#notice').hidden), true);
    assert.deepEqual(problems, []);
  });
});
