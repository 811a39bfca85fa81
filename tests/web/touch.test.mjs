// Fingers on the page, on a 1024 x 768 touch screen (Chromium's touch emulation, touches sent
// as the DevTools protocol's Input.dispatchTouchEvent): a label of the legend presses its key,
// two fingers a chord, anywhere else SPACE, the end control ESC; the same calls and screen as
// the headless runner with the same keys. In the kiosk mode the end control (or ESC) must be
// held three seconds, and a ring on the overlay canvas shows how long is left, never on the
// screen canvas nor in the trace.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import path from 'node:path';
import * as h from './harness.mjs';

const site = h.siteForTests();
// Where the screenshots of a finger on a label and of the held end control go, to be looked at
// (KP_WEB_SHOTS); by default, the test's scratch directory.
const shot = (name) => path.join(process.env.KP_WEB_SHOTS || site.dir, name);

const trace = (page) => page.evaluate(() => window.keyboardPractice.trace());
const calls = async (page) => h.withoutTimes(await trace(page));
const getches = (jsonl) => jsonl.split('\n').filter((line) => line.includes('"call":"getch"')).map((line) => JSON.parse(line).result);

// The practice screen's labels, by the left half's cell (1-based, as gotoxy counts them), and
// W's right half.
const labels = { A: [9, 22], B: [26, 23], Q: [8, 21], W: [12, 21], KP7: [64, 21], rightOfW: [13, 21] };
// Places off the legend: the title's ＥＳＣ (row 18) and the glyph area.
const places = { titleEsc: [30, 18], glyphArea: [40, 8] };

// A touch screen of 1024 x 768, on which the page is opened.
async function touchPage(query) {
  const opened = await h.openPage(site.browser, site.url, query);
  // Emulation.setDeviceMetricsOverride and Emulation.setTouchEmulationEnabled, as puppeteer sends them.
  await opened.page.setViewport({ width: 1024, height: 768, hasTouch: true });
  await opened.page.waitForFunction(() => innerWidth === 1024 && innerHeight === 768 && navigator.maxTouchPoints > 0,
    h.patience);
  return opened;
}

// The page's point (CSS pixels) at the middle of a text cell, through the canvas's place on the page.
async function cellPoint(page, [column, row]) {
  const box = await page.evaluate(() => {
    const rect = document.getElementById('screen').getBoundingClientRect();
    return [rect.left, rect.top, rect.width, rect.height];
  });
  const x = (column - 1) * 8 + 4;
  const y = (row - 1) * 16 + 8;
  return { x: box[0] + x * box[2] / 640, y: box[1] + y * box[3] / 400 };
}

async function endControlPoint(page) {
  return page.evaluate(() => {
    const rect = document.getElementById('end').getBoundingClientRect();
    return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
  });
}

let nextTouchId = 1;
async function touchDown(cdp, points) {
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart',
    touchPoints: points.map((point) => ({ ...point, id: nextTouchId++, radiusX: 4, radiusY: 4, force: 1 })) });
}
async function touchUp(cdp) {
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
}

// Where each word of a key list is touched: a label's name, or a place's.
const pointsOf = (page, word) => Promise.all(word.split('+').map((name) => cellPoint(page, labels[name] || places[name])));

// Taps as --keys presses keys: each word's fingers go down together when the program waits for
// a key with an empty buffer, and up at the next such wait.
async function tapAll(page, cdp, words) {
  let down = false;
  for (const word of words) {
    await h.isIdle(page);
    if (down) {
      await touchUp(cdp);
      await h.isIdle(page);  // a release held back to the minimum hold has reached the machine
    }
    await touchDown(cdp, await pointsOf(page, word));
    down = true;
  }
  await h.isIdle(page);
  if (down) await touchUp(cdp);
}

// Starts the machine with a tap, as on a tablet (the gesture is not passed to it).
async function tapToStart(page, cdp) {
  await touchDown(cdp, [{ x: 500, y: 300 }]);
  await touchUp(cdp);
  await page.waitForFunction(() => window.keyboardPractice.state() === 'running', h.patience);
}

test('a session of taps on a touch screen is the session of the same keys', async () => {
  const clock = '10:00:00';
  const { page, cdp, problems } = await touchPage(`clock=${clock}&trace&instant`);
  await tapToStart(page, cdp);
  // The title's ＥＳＣ is no key of the legend: SPACE, which starts practice.
  await tapAll(page, cdp, ['titleEsc', 'A', 'KP7']);
  const atKp7 = h.runHeadless(['--clock', clock, '--keys', 'SPACE A KP7'], site.dir);
  h.assertSameCalls(await calls(page), h.withoutTimes(atKp7.trace));
  assert.deepEqual([...await h.canvasPixels(page)], [...await h.pngPixels(page, atKp7.shot)], 'the screen after KP7');

  // A finger on A, as the page shows it.
  await h.isIdle(page);
  await touchDown(cdp, await pointsOf(page, 'A'));
  await h.isIdle(page);
  await page.screenshot({ path: shot('finger-on-a.png') });
  const atA = h.runHeadless(['--clock', clock, '--keys', 'SPACE A KP7 A'], site.dir);
  assert.deepEqual([...await h.canvasPixels(page)], [...await h.pngPixels(page, atA.shot)], 'the screen with a finger on A');
  await touchUp(cdp);

  // Two fingers on two groups' labels (A and B), then a tap off the legend, then the end control.
  await tapAll(page, cdp, ['A+B', 'glyphArea']);
  const keys = 'SPACE A KP7 A A+B SPACE';
  const beforeEnd = h.runHeadless(['--clock', clock, '--keys', keys], site.dir);
  assert.deepEqual([...await h.canvasPixels(page)], [...await h.pngPixels(page, beforeEnd.shot)], 'the screen before the end');
  await h.isIdle(page);
  await touchDown(cdp, [await endControlPoint(page)]);
  await h.hasEnded(page);
  await touchUp(cdp);
  assert.equal(await page.evaluate(() => window.keyboardPractice.status()), 1);
  const pageTrace = await trace(page);
  assert.deepEqual(getches(pageTrace), [32, 97, 55, 97, 97, 98, 32, 27]);
  const headless = h.headlessEndingLikePage(site.dir, { clock, keys }, pageTrace);
  h.assertSameCalls(h.withoutTimes(pageTrace), h.withoutTimes(headless.trace));
  assert.deepEqual(problems, []);
  await page.close();
});

test('either half of a label is its key, and two fingers on one group give what the program makes of them', async () => {
  const { page, cdp, problems } = await touchPage('clock=10:00:00&trace&instant');
  await tapToStart(page, cdp);
  // The right half of W, then Q and W together: one group's byte with two bits, which no key's
  // test matches, so the picture is only cleared, twice.
  await tapAll(page, cdp, ['glyphArea', 'rightOfW', 'Q+W']);
  const headless = h.runHeadless(['--clock', '10:00:00', '--keys', 'SPACE W Q+W'], site.dir);
  h.assertSameCalls(await calls(page), h.withoutTimes(headless.trace));
  assert.deepEqual(getches(await trace(page)), [32, 119, 113, 119]);
  const screen = await h.canvasPixels(page);
  assert.deepEqual([...screen], [...await h.pngPixels(page, headless.shot)]);
  // The glyph area (screen pixels 180 to 437, 0 to 296) is black: neither Q nor W is drawn.
  let lit = 0;
  for (let y = 0; y < 297; ++y) for (let x = 180; x < 438; ++x) if (screen[y * 640 + x] !== 0) ++lit;
  assert.equal(lit, 0, 'a glyph is drawn for a chord of one group');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a long touch selects nothing and opens no menu; the mouse presses keys too', async () => {
  const { page, cdp, problems } = await touchPage('clock=10:00:00&trace&instant');
  await page.evaluate(() => {
    window.menusOpened = 0;
    addEventListener('contextmenu', (event) => { if (!event.defaultPrevented) ++window.menusOpened; });
  });
  await tapToStart(page, cdp);
  await tapAll(page, cdp, ['glyphArea']);
  await h.isIdle(page);
  // A press long enough for the browser's long-press menu (the protocol has no timer of its own:
  // the menu's event is dispatched as the browser dispatches it).
  await touchDown(cdp, await pointsOf(page, 'A'));
  await page.evaluate(() => document.getElementById('screen').dispatchEvent(
    new PointerEvent('contextmenu', { bubbles: true, cancelable: true, pointerType: 'touch' })));
  await h.isIdle(page);
  await touchUp(cdp);
  assert.equal(await page.evaluate(() => window.menusOpened), 0);
  assert.equal(await page.evaluate(() => String(getSelection())), '');
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).userSelect), 'none');
  // The mouse, with its left and its right button: the right one opens no menu either.
  for (const [name, button] of [['KP7', 'left'], ['B', 'right']]) {
    await h.isIdle(page);
    const point = await pointsOf(page, name);
    await page.mouse.move(point[0].x, point[0].y);
    await page.mouse.down({ button });
    await h.isIdle(page);
    await page.mouse.up({ button });
  }
  await h.isIdle(page);
  assert.equal(await page.evaluate(() => window.menusOpened), 0);
  h.assertSameCalls(await calls(page), h.withoutTimes(h.runHeadless(['--clock', '10:00:00', '--keys', 'SPACE A KP7 B'], site.dir).trace));
  assert.deepEqual(problems, []);
  await page.close();
});

// The ring on the overlay canvas: its filled (yellow) and its track's (grey) pixels.
const ring = (page) => page.evaluate(() => {
  const overlay = document.getElementById('overlay');
  const data = overlay.getContext('2d').getImageData(0, 0, overlay.width, overlay.height).data;
  let filled = 0;
  let track = 0;
  let painted = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (data[i + 3] === 0) continue;
    ++painted;
    if (data[i] === 0xFF && data[i + 1] === 0xCC && data[i + 2] === 0x00) ++filled;
    if (data[i] === 0x60 && data[i + 1] === 0x60 && data[i + 2] === 0x60) ++track;
  }
  return { filled, track, painted };
});

test('kiosk: the end control ends only when held three seconds, and a ring fills meanwhile over the screen only', async () => {
  const clock = '10:00:00';
  const { page, cdp, problems } = await touchPage(`clock=${clock}&trace&instant&kiosk`);
  await tapToStart(page, cdp);
  await tapAll(page, cdp, ['titleEsc', 'A']);
  const practice = h.runHeadless(['--clock', clock, '--keys', 'SPACE A'], site.dir);
  const expectedScreen = [...await h.pngPixels(page, practice.shot)];
  assert.equal((await ring(page)).painted, 0, 'no ring before the hold');

  // The end control, or ESC, let go before the three seconds: the ring shows while it is held,
  // goes with it, and nothing reaches the machine.
  const ringShows = () => page.waitForFunction(() => {
    const overlay = document.getElementById('overlay');
    const data = overlay.getContext('2d').getImageData(0, 0, overlay.width, overlay.height).data;
    for (let i = 0; i < data.length; i += 4) if (data[i] === 0xFF && data[i + 1] === 0xCC && data[i + 2] === 0) return true;
    return false;
  }, h.patience);
  const ringGone = () => page.waitForFunction(() => {
    const overlay = document.getElementById('overlay');
    return overlay.getContext('2d').getImageData(0, 0, overlay.width, overlay.height).data.every((byte) => byte === 0);
  }, h.patience);
  const esc = h.browserKey('ESC');
  await h.isIdle(page);
  await touchDown(cdp, [await endControlPoint(page)]);
  await ringShows();
  await touchUp(cdp);
  await ringGone();
  await h.keyDown(cdp, esc);
  await ringShows();
  await h.keyUp(cdp, esc);
  await ringGone();
  await h.isIdle(page);
  assert.equal(await page.evaluate(() => window.keyboardPractice.status()), null);

  // The end control held: the ring fills as the seconds pass, over the screen's top right corner,
  // while the screen canvas stays the machine's screen; at three seconds the toy ends.
  await h.isIdle(page);
  await touchDown(cdp, [await endControlPoint(page)]);
  const seen = [];
  while (await page.evaluate(() => window.keyboardPractice.status() === null)) {
    const now = await ring(page);
    if (now.filled > 0 || now.track > 0) {
      if (seen.length === 0) {
        assert.deepEqual([...await h.canvasPixels(page)], expectedScreen, 'the screen canvas under the ring');
        await page.screenshot({ path: shot('end-held.png') });
      }
      seen.push(now);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  await touchUp(cdp);
  assert.ok(seen.length >= 2, `the ring was seen filling (${seen.length} looks)`);
  const [first, last] = [seen[0], seen.at(-1)];
  assert.ok(last.filled > first.filled && last.track < first.track, `the ring fills (${JSON.stringify([first, last])})`);
  assert.ok(seen.every((look) => look.painted < 40 * 40), 'a small ring');
  await h.hasEnded(page);
  assert.equal((await ring(page)).painted, 0, 'the ring goes once ESC went in');
  const pageTrace = await trace(page);
  assert.deepEqual(getches(pageTrace), [32, 97, 27]);
  const headless = h.headlessEndingLikePage(site.dir, { clock, keys: 'SPACE A' }, pageTrace);
  h.assertSameCalls(h.withoutTimes(pageTrace), h.withoutTimes(headless.trace));
  assert.deepEqual(problems, []);
  await page.close();
});
