// The overlay for messages to the parent: drawn on a canvas of its own over the screen's, at
// the screen's place and size; the screen canvas meanwhile stays the machine's screen.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import path from 'node:path';
import * as h from './harness.mjs';

const site = h.siteForTests();

// The overlay canvas: its place on the page, its size, and where its painted pixels lie.
const overlayState = (page) => page.evaluate(() => {
  const overlay = document.getElementById('overlay');
  const screen = document.getElementById('screen').getBoundingClientRect();
  const box = overlay.getBoundingClientRect();
  const data = overlay.getContext('2d').getImageData(0, 0, overlay.width, overlay.height).data;
  let painted = 0;
  let white = 0;
  let left = overlay.width;
  let right = -1;
  let top = overlay.height;
  let bottom = -1;
  for (let i = 0; i < data.length; i += 4) {
    if (data[i + 3] === 0) continue;
    const x = (i / 4) % overlay.width;
    const y = Math.floor(i / 4 / overlay.width);
    ++painted;
    if (data[i] === 255 && data[i + 1] === 255 && data[i + 2] === 255 && data[i + 3] === 255) ++white;
    left = Math.min(left, x);
    right = Math.max(right, x);
    top = Math.min(top, y);
    bottom = Math.max(bottom, y);
  }
  return { place: [box.left, box.top, box.width, box.height], screen: [screen.left, screen.top, screen.width, screen.height],
    size: [overlay.width, overlay.height], painted, white, bounds: [left, top, right + 1, bottom + 1] };
});

function assertScreenIsHeadless(shown, expected, what) {
  assert.equal(shown.length, expected.length);
  const differing = shown.reduce((count, pixel, i) => count + (pixel !== expected[i] ? 1 : 0), 0);
  assert.equal(differing, 0, `the screen canvas differs from the headless screenshot ${what}`);
}

test('a message shows on the overlay canvas over the screen, never on the screen canvas', async () => {
  const practice = h.runHeadless(['--clock', '10:00:00', '--keys', 'SPACE A'], site.dir);
  assert.equal(practice.status, 3, practice.stderr);
  const { page, cdp, problems } = await h.openPage(site.browser, site.url, 'clock=10:00:00&instant');
  await h.start(page);
  await h.playKeys(page, cdp, 'SPACE A');
  const expected = await h.pngPixels(page, practice.shot);
  assertScreenIsHeadless(await h.canvasPixels(page), expected, 'before the message');

  await page.evaluate(() => window.keyboardPractice.showOverlay('Saved keyboard-practice.png', 0.5));
  const shown = await overlayState(page);
  // Over the screen as shown (1280 x 800 on this page), at its pixels: the font twice as large.
  assert.deepEqual(shown.place, shown.screen);
  assert.deepEqual(shown.size, [1280, 800]);
  // In the top right corner: 16 pixels in, one line of 48 pixels; 27 characters of 16 pixels
  // and the ring beside them.
  assert.deepEqual(shown.bounds, [1280 - 16 - (16 + 27 * 16 + 44), 16, 1280 - 16, 16 + 48]);
  assert.ok(shown.white > 1000, `the text is drawn (${shown.white} white pixels)`);
  assertScreenIsHeadless(await h.canvasPixels(page), expected, 'while the message shows');
  // What the page shows is the overlay over the screen: the message's white where the screen is black.
  const file = path.join(site.dir, 'overlay-shown.png');
  await page.screenshot({ path: file, clip: { x: shown.screen[0] + shown.bounds[0], y: shown.screen[1] + 16,
    width: shown.bounds[2] - shown.bounds[0], height: 48 } });
  const seen = (await h.pngPixels(page, file)).filter((pixel) => pixel === 0xFFFFFF).length;
  assert.ok(seen > 1000, `the page shows the message (${seen} white pixels)`);

  await page.evaluate(() => window.keyboardPractice.hideOverlay());
  assert.equal((await overlayState(page)).painted, 0, 'hidden, the overlay canvas is clear');

  // A message with a time goes by itself.
  await page.evaluate(() => window.keyboardPractice.showOverlay('Keyboard locked', null, 300));
  assert.ok((await overlayState(page)).white > 500);
  await page.waitForFunction(() => {
    const overlay = document.getElementById('overlay');
    return overlay.getContext('2d').getImageData(0, 0, overlay.width, overlay.height).data.every((byte) => byte === 0);
  }, h.patience);
  await h.playKeys(page, cdp, 'ESC');
  await h.hasEnded(page);
  assert.deepEqual(problems, []);
  await page.close();
});
