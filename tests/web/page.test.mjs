// The page around the machine: options from the URL and their errors, sound refused, a tab
// hidden and shown again, the screen's scaling, the page icon, and the page opened from disk.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import * as h from './harness.mjs';

const site = h.siteForTests();

const notices = (page) => page.evaluate(() => [...document.querySelectorAll('#notice p')].map((p) => p.textContent));
const calls = async (page) => h.withoutTimes(await page.evaluate(() => window.keyboardPractice.trace()));
const headlessCalls = (keys, args = []) => h.withoutTimes(h.runHeadless(['--clock', '10:00:00', '--keys', keys, ...args], site.dir).trace);

const badOptions = [
  { query: 'clock=25:00:00', line: 'clock: "25:00:00" is not a time HH:MM:SS; using the default' },
  { query: 'clock=9:00', line: 'clock: "9:00" is not a time HH:MM:SS; using the default' },
  { query: 'machine=4', line: 'machine: "4" is not 16, 8 or none; using the default' },
  { query: 'volume=101', line: 'volume: "101" is not a whole number from 0 to 100; using the default' },
  { query: 'volume=-1', line: 'volume: "-1" is not a whole number from 0 to 100; using the default' },
  { query: 'aspect=16:9', line: 'aspect: "16:9" is not 4:3 or 1:1; using the default' },
  { query: 'mute=please', line: 'mute: "please" is not on or off (1 0 true false yes no on off); using the default' },
  { query: 'colour=red', line: 'colour: not an option (clock, machine, instant, mute, volume, aspect, trace, kiosk, ' +
    'digits-as-keypad, record); using the default' },
  { query: 'kiosk=maybe', line: 'kiosk: "maybe" is not on or off (1 0 true false yes no on off); using the default' },
];

for (const bad of badOptions) {
  test(`a bad option (${bad.query}) says so in one line and the toy starts with the default`, async () => {
    // Every other option is good, so the run is the default one for them.
    const { page, cdp, problems } = await h.openPage(site.browser, site.url, `${bad.query}&trace&instant${/clock/.test(bad.query) ? '' : '&clock=10:00:00'}`);
    assert.deepEqual(await notices(page), [bad.line]);
    await h.start(page);
    await h.playKeys(page, cdp, 'SPACE A');
    if (!/clock/.test(bad.query)) h.assertSameCalls(await calls(page), headlessCalls('SPACE A'));
    assert.deepEqual(problems, []);
    await page.close();
  });
}

test('good options: machine=8, volume, mute and aspect are taken', async () => {
  const { page, cdp, problems } = await h.openPage(site.browser, site.url, 'clock=10:00:00&machine=8&trace&instant&mute&volume=30&aspect=4:3');
  assert.deepEqual(await notices(page), []);
  assert.deepEqual(await page.evaluate(() => [document.getElementById('mute').checked, document.getElementById('volume').value,
    document.getElementById('aspect').checked]), [true, '30', true]);
  await h.start(page);
  await h.playKeys(page, cdp, 'SPACE A');
  h.assertSameCalls(await calls(page), headlessCalls('SPACE A', ['--machine', '8']));
  assert.deepEqual(problems, []);
  await page.close();
});

// The module parses the query string (host::parse_page_options, whose own tests hold every
// rule); here the page shows what it decided.
const controls = (page) => page.evaluate(() => ({ mute: document.getElementById('mute').checked,
  volume: document.getElementById('volume').value, aspect: document.getElementById('aspect').checked }));
const repeated = [
  { query: 'volume=50&volume=500', notices: ['volume: "500" is not a whole number from 0 to 100; using the default'],
    shown: { mute: false, volume: '80', aspect: false } },
  { query: 'volume=500&volume=50', notices: [], shown: { mute: false, volume: '50', aspect: false } },
  { query: 'mute&mute=0&aspect=4:3&aspect=1:1', notices: [], shown: { mute: false, volume: '80', aspect: false } },
  { query: 'mute=off&mute=yes&aspect=4:3', notices: [], shown: { mute: true, volume: '80', aspect: true } },
  { query: 'clock=10:00:00&clock=bad', notices: ['clock: "bad" is not a time HH:MM:SS; using the default'],
    shown: { mute: false, volume: '80', aspect: false } },
];
test('a repeated option: its last value decides, and a bad last value gives the default', async () => {
  for (const c of repeated) {
    const { page, problems } = await h.openPage(site.browser, site.url, c.query);
    assert.deepEqual(await notices(page), c.notices, c.query);
    assert.deepEqual(await controls(page), c.shown, c.query);
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test('a 2 MB value and 3,000 unknown names: short notices, at most five and then a count', async () => {
  const names = Array.from({ length: 3000 }, (_, i) => `n${i}`).join('&');
  // From disk: the test's server, as most, takes no 2 MB request line.
  const fromDisk = pathToFileURL(path.join(h.siteDir, 'index.html')).href;
  const { page, problems } = await h.openPage(site.browser, fromDisk, `volume=${'9'.repeat(2000000)}&${names}`);
  const lines = await notices(page);
  assert.equal(lines.length, 6, lines.join('\n').slice(0, 2000));
  assert.match(lines[0], /^volume: "9{100,}…" is not a whole number from 0 to 100; using the default$/);
  assert.ok(lines[0].length < 400, lines[0].length);
  assert.equal(lines[1], 'n0: not an option (clock, machine, instant, mute, volume, aspect, trace, kiosk, ' +
    'digits-as-keypad, record); using the default');
  assert.equal(lines[5], 'and 2996 more');
  assert.equal((await controls(page)).volume, '80');
  assert.deepEqual(problems, []);
  await page.close();
});

const refusals = [
  { name: 'no audio context', script: () => { window.AudioContext = function refused() { throw new DOMException('audio is not allowed', 'NotAllowedError'); }; } },
  { name: 'no audio worklet', script: () => { AudioWorklet.prototype.addModule = () => Promise.reject(new DOMException('worklets are not allowed', 'SecurityError')); } },
];
for (const refusal of refusals) {
  test(`sound refused (${refusal.name}): one line says so and the toy plays silently`, async () => {
    const { page, cdp, problems } = await h.openPage(site.browser, site.url, 'clock=10:00:00&trace&instant',
      { beforeLoad: (p) => p.evaluateOnNewDocument(refusal.script) });
    await h.start(page);
    await h.playKeys(page, cdp, 'SPACE A');
    const lines = await notices(page);
    assert.equal(lines.length, 1);
    assert.match(lines[0], /^No sound: .*not allowed.*; the toy plays silently\.$/);
    h.assertSameCalls(await calls(page), headlessCalls('SPACE A'));
    assert.deepEqual(problems, []);
    await page.close();
  });
}

test('a tab hidden and shown again: keys were released, the toy goes on where it was', async () => {
  const { page, cdp, problems } = await h.openPage(site.browser, site.url, 'clock=10:00:00&trace&instant');
  await h.start(page);
  await h.playKeys(page, cdp, 'SPACE');
  await h.keyDown(cdp, h.browserKey('A'));
  await h.isIdle(page);
  const other = await site.browser.newPage();
  await other.bringToFront();
  await page.waitForFunction(() => document.visibilityState === 'hidden', h.patience);
  await other.close();
  await page.bringToFront();
  await page.waitForFunction(() => document.visibilityState === 'visible', h.patience);
  await h.playKeys(page, cdp, 'B');
  // A's key-up never came (the tab was hidden): it was released all the same.
  h.assertSameCalls(await calls(page), headlessCalls('SPACE A B'));
  assert.deepEqual(problems, []);
  await page.close();
});

test('the screen: the largest whole factor that fits, at either aspect, centred', async () => {
  const { page, problems } = await h.openPage(site.browser, site.url, 'clock=10:00:00');
  const cases = [
    { width: 1280, height: 900, aspect: false, shown: [1280, 800] },
    { width: 1280, height: 900, aspect: true, shown: [640, 480] },
    { width: 1920, height: 1080, aspect: false, shown: [1280, 800] },
    { width: 1920, height: 1080, aspect: true, shown: [1280, 960] },
    { width: 2000, height: 1300, aspect: false, shown: [1920, 1200] },
    { width: 500, height: 400, aspect: false, shown: [500, 312.5] },  // smaller than the screen: it fits
  ];
  for (const c of cases) {
    await page.setViewport({ width: c.width, height: c.height });
    await page.evaluate((aspect) => {
      const box = document.getElementById('aspect');
      if (box.checked !== aspect) box.click();
    }, c.aspect);
    const measure = () => {
      const r = document.getElementById('screen').getBoundingClientRect();
      return [r.width, r.height, r.left, r.top];
    };
    // The page fits the screen when the browser reports the new size.
    await page.waitForFunction((w, hh) => innerWidth === w && innerHeight === hh, h.patience, c.width, c.height);
    await page.waitForFunction((measured, shown) => {
      const r = document.getElementById('screen').getBoundingClientRect();
      return r.width === shown[0] && r.height === shown[1];
    }, h.patience, null, c.shown).catch(() => {});
    const box = await page.evaluate(measure);
    assert.deepEqual(box.slice(0, 2), c.shown, JSON.stringify(c));
    assert.deepEqual(box.slice(2), [(c.width - c.shown[0]) / 2, (c.height - c.shown[1]) / 2], `centred: ${JSON.stringify(c)}`);
  }
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('screen')).imageRendering), 'pixelated');
  assert.deepEqual(problems, []);
  await page.close();
});

test("the page icon is the program's own practice screen: the square around its A, halved", async () => {
  const { page, problems } = await h.openPage(site.browser, site.url, '');
  const served = await page.evaluate(async () => {
    const response = await fetch(document.querySelector('link[rel="icon"]').href);
    return { status: response.status, type: response.headers.get('content-type') };
  });
  assert.deepEqual(served, { status: 200, type: 'image/png' });
  const screen = h.runHeadless(['--clock', '10:00:00', '--keys', 'SPACE A'], site.dir);
  const expected = await h.pngPixels(page, screen.shot);
  const icon = await h.pngPixels(page, path.join(h.siteDir, 'icon.png'));
  assert.equal(icon.length, 150 * 150);
  let differing = 0;
  for (let y = 0; y < 150; ++y) {
    for (let x = 0; x < 150; ++x) if (icon[y * 150 + x] !== expected[2 * y * 640 + 158 + 2 * x]) ++differing;
  }
  assert.equal(differing, 0);
  assert.ok(icon.some((pixel) => pixel !== 0), 'the icon shows the glyph');
  assert.deepEqual(problems, []);
  await page.close();
});

test('index.html opened straight from disk runs the toy, with sound', async () => {
  const page = await site.browser.newPage();
  const problems = [];
  page.on('console', (message) => { if (['error', 'warning'].includes(message.type())) problems.push(message.text()); });
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(`${pathToFileURL(path.join(h.siteDir, 'index.html')).href}?clock=10:00:00&trace&instant`);
  await page.waitForFunction(() => window.keyboardPractice && window.keyboardPractice.state() === 'start', h.patience);
  const cdp = await page.createCDPSession();
  await h.start(page);
  await h.playKeys(page, cdp, 'SPACE A');
  h.assertSameCalls(await calls(page), headlessCalls('SPACE A'));
  assert.deepEqual(await notices(page), []);
  assert.ok(await page.evaluate(() => window.keyboardPractice.sampleRate()) > 0);
  assert.deepEqual(problems, []);
  await page.close();
});

test('waiting for a key on the practice screen, nothing is scheduled: no timer, no frame, the sound suspended', async () => {
  const { page, cdp, problems } = await h.openPage(site.browser, site.url, 'clock=10:00:00&instant', {
    beforeLoad: (p) => p.evaluateOnNewDocument(() => {
      // Counts the callbacks the page has scheduled and not yet run or cancelled.
      const pending = new Set();
      window.pendingCallbacks = () => [...pending];
      const wrap = (set, clear, name) => {
        const originalSet = window[set];
        const originalClear = window[clear];
        window[set] = function (callback, ...rest) {
          const id = originalSet.call(window, (...args) => { pending.delete(`${name}${id}`); callback(...args); }, ...rest);
          pending.add(`${name}${id}`);
          return id;
        };
        window[clear] = function (id) { pending.delete(`${name}${id}`); return originalClear.call(window, id); };
      };
      wrap('setTimeout', 'clearTimeout', 't');
      wrap('requestAnimationFrame', 'cancelAnimationFrame', 'f');
      const originalInterval = window.setInterval;
      const originalClearInterval = window.clearInterval;
      window.setInterval = function (...args) {
        const id = originalInterval.apply(window, args);
        pending.add(`i${id}`);
        return id;
      };
      window.clearInterval = function (id) { pending.delete(`i${id}`); return originalClearInterval.call(window, id); };
    }),
  });
  await h.start(page);
  await h.playKeys(page, cdp, 'SPACE A KP5');
  await page.waitForFunction(() => window.keyboardPractice.idle() && window.keyboardPractice.audioState() === 'suspended', h.patience);
  assert.deepEqual(await page.evaluate(() => window.pendingCallbacks()), []);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the full-screen button asks for full screen and leaves it', async () => {
  const { page, problems } = await h.openPage(site.browser, site.url, 'clock=10:00:00');
  await page.click('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement !== null, h.patience);
  await page.click('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement === null, h.patience);
  assert.equal(await page.evaluate(() => window.keyboardPractice.state()), 'start');
  assert.deepEqual(problems, []);
  await page.close();
});

test("the title's blinking text turns with the blink phase, each phase as the headless runner shows it", async () => {
  // The headless runner's title in two blink phases (533 ms each): at 1100 ms and at 1700 ms.
  const shots = ['phase-a.png', 'phase-b.png'].map((name) => path.join(site.dir, name));
  const run = h.runHeadless(['--clock', '10:00:00', '--script',
    h.writeScript(site.dir, ['wait 1100', `shot ${shots[0]}`, 'wait 600', `shot ${shots[1]}`])], site.dir);
  assert.equal(run.status, 3, run.stderr);
  const { page, problems } = await h.openPage(site.browser, site.url, 'clock=10:00:00&instant');
  const phases = [];
  for (const shot of shots) phases.push(Array.from(await h.pngPixels(page, shot)));
  assert.notDeepEqual(phases[0], phases[1], 'the two phases differ');
  await h.start(page);
  await h.isIdle(page);
  const shows = (expected) => page.waitForFunction((pixels) => {
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    for (let i = 0; i < pixels.length; ++i) {
      if (((data[4 * i] << 16) | (data[4 * i + 1] << 8) | data[4 * i + 2]) !== pixels[i]) return false;
    }
    return true;
  }, { ...h.patience, polling: 50 }, expected);
  // Each phase comes in its turn, and the first again.
  await shows(phases[0]);
  await shows(phases[1]);
  await shows(phases[0]);
  assert.deepEqual(problems, []);
  await page.close();
});
