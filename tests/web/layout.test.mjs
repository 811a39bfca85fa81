// The page on every screen: the picture and the controls never overlap, the picture is whole
// on the page at the largest whole factor that fits beside or below the controls (a fraction
// when not even one does), what to do once the toy has ended lies over the picture, the kiosk
// mode keeps only the end control, and a phone held upright is asked to turn (and still plays
// if it is not).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import * as h from './harness.mjs';

const site = h.siteForTests();

// The screen canvas, every control shown (each label and button among the controls), the
// card while it shows, and the request to turn the phone, as rectangles on the page.
const layout = (page) => page.evaluate(() => {
  const box = (element) => {
    const r = element.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  };
  const shown = (element) => element.getClientRects().length > 0;
  const controls = [...document.querySelectorAll('#controls > label, #controls > button')].filter(shown)
    .map((element) => ({ name: element.id || element.querySelector('input').id, ...box(element) }));
  const card = document.getElementById('card');
  const turn = document.getElementById('turn');
  return { page: [innerWidth, innerHeight], canvas: box(document.getElementById('screen')), controls,
    card: shown(card) ? box(card) : null, turn: shown(turn) ? { text: turn.textContent, ...box(turn) } : null };
});

const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const onPage = (r, [width, height]) => r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height;

async function resize(page, width, height, touch = false) {
  await page.setViewport({ width, height, hasTouch: touch, isMobile: touch });
  await page.waitForFunction((w, hh) => innerWidth === w && innerHeight === hh, h.patience, width, height);
  // The page lays itself out at the resize event, which comes before the next frame's callbacks.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
}

// Holds at any size: nothing the page shows overlaps the picture or another control, all of it
// is on the page, and the card keeps off the controls.
function assertClear(shown, what) {
  assert.ok(onPage(shown.canvas, shown.page), `${what}: the picture is whole on the page: ${JSON.stringify(shown.canvas)}`);
  assert.ok(shown.canvas.width > 0 && shown.canvas.height > 0, what);
  assert.ok(shown.controls.length > 0, `${what}: controls are shown`);
  for (const control of shown.controls) {
    assert.ok(!overlap(control, shown.canvas), `${what}: ${control.name} overlaps the picture: ` +
      `${JSON.stringify(control)} ${JSON.stringify(shown.canvas)}`);
    assert.ok(onPage(control, shown.page), `${what}: ${control.name} is on the page`);
    if (shown.card) assert.ok(!overlap(control, shown.card), `${what}: the card covers ${control.name}`);
    for (const other of shown.controls) {
      if (other !== control) assert.ok(!overlap(control, other), `${what}: ${control.name} overlaps ${other.name}`);
    }
  }
  if (shown.card) assert.ok(onPage(shown.card, shown.page), `${what}: the card is on the page`);
  if (shown.turn) assert.ok(!overlap(shown.turn, shown.canvas), `${what}: the request to turn covers the picture`);
}

// The five sizes with the picture each gets: whole factors where one fits, else the fraction
// that fills the room the controls leave (all the page's height beside them, all its width
// above them).
const sizes = [
  { size: [1280, 800], shown: [640, 400] },
  { size: [1024, 768], shown: [640, 400] },
  { size: [844, 390], shown: [624, 390] },
  { size: [390, 844], shown: [390, 243.75] },
  { size: [320, 200], shown: null },
];

test('at every size the picture and the controls do not overlap, before the toy starts and while it runs', async () => {
  const { page, cdp, problems } = await h.openPage(site.browser, site.url, 'clock=10:00:00&instant');
  const names = (shown) => shown.controls.map((control) => control.name).sort();
  for (const running of [false, true]) {
    if (running) {
      await resize(page, 1280, 900);
      await h.start(page);
      await h.playKeys(page, cdp, 'SPACE A');
    }
    for (const aspect of [false, true]) {
      await page.evaluate((on) => {
        const box = document.getElementById('aspect');
        if (box.checked !== on) box.click();
      }, aspect);
      for (const { size, shown: expected } of sizes) {
        await resize(page, ...size);
        const shown = await layout(page);
        const what = `${size.join('x')}${aspect ? ' 4:3' : ''}${running ? ' running' : ''}`;
        assertClear(shown, what);
        assert.deepEqual(names(shown), ['aspect', 'digits-as-keypad', 'end', 'fullscreen', 'mute', 'volume'], what);
        assert.equal(shown.card !== null, !running, `${what}: the card shows before the first key only`);
        assert.ok(Math.abs(shown.canvas.height / shown.canvas.width - (aspect ? 480 : 400) / 640) < 0.01, what);
        const factor = shown.canvas.width / 640;
        if (factor >= 1) assert.equal(factor, Math.floor(factor), `${what}: a whole factor`);
        if (!aspect && expected) assert.deepEqual([shown.canvas.width, shown.canvas.height], expected, what);
        if (!aspect && !expected) {
          // Smaller than its pixels: it fills the room above the controls, 8 px clear of them.
          const top = Math.min(...shown.controls.map((control) => control.top));
          assert.ok(Math.abs(shown.canvas.height - (top - 8)) < 1 || shown.canvas.width === size[0],
            `${what}: the picture takes the room there is: ${JSON.stringify(shown)}`);
        }
      }
    }
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('once the toy has ended, what to do lies over the picture, clear of the controls, at every size', async () => {
  const { page, cdp, problems } = await h.openPage(site.browser, site.url, 'clock=10:00:00&instant');
  await h.start(page);
  await h.playKeys(page, cdp, 'SPACE ESC');
  await h.hasEnded(page);
  for (const { size } of sizes) {
    await resize(page, ...size);
    const shown = await layout(page);
    assertClear(shown, `ended ${size.join('x')}`);
    const line = await page.evaluate(() => {
      const r = document.getElementById('end-line').getBoundingClientRect();
      return { text: document.getElementById('end-line').textContent, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    });
    assert.equal(line.text, 'press any key to play again');
    assert.ok(line.left >= shown.canvas.left && line.right <= shown.canvas.right && line.top >= shown.canvas.top &&
      line.bottom <= shown.canvas.bottom, `${size.join('x')}: over the picture: ${JSON.stringify([line, shown.canvas])}`);
    for (const control of shown.controls) assert.ok(!overlap(line, control), `${size.join('x')}: over ${control.name}`);
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('kiosk: of the controls only the end shows, clear of the picture at every size', async () => {
  const { page, problems } = await h.openPage(site.browser, site.url, 'clock=10:00:00&kiosk');
  for (const { size } of sizes) {
    await resize(page, ...size);
    const shown = await layout(page);
    assertClear(shown, `kiosk ${size.join('x')}`);
    assert.deepEqual(shown.controls.map((control) => control.name), ['end'], size.join('x'));
    assert.equal(await page.evaluate(() => document.getElementById('end').textContent), 'hold to end');
  }
  // Without kiosk the end control says what a tap does.
  const plain = await h.openPage(site.browser, site.url, 'clock=10:00:00');
  assert.equal(await plain.page.evaluate(() => document.getElementById('end').textContent), 'end');
  assert.deepEqual([...problems, ...plain.problems], []);
  await plain.page.close();
  await page.close();
});

test('a phone held upright is asked to turn, and plays all the same; turned, or on a desktop, it is not asked', async () => {
  const practice = h.runHeadless(['--clock', '10:00:00', '--keys', 'SPACE A'], site.dir);
  assert.equal(practice.status, 3, practice.stderr);
  const { page, cdp, problems } = await h.openPage(site.browser, site.url, 'clock=10:00:00&instant');
  // A desktop window of a phone's shape: a mouse, nobody to turn it.
  await resize(page, 390, 844);
  assert.equal((await layout(page)).turn, null);
  // A phone (touch, a coarse pointer): the page loads again as the browser switches to touch.
  await resize(page, 390, 844, true);
  await page.waitForFunction(() => window.keyboardPractice && window.keyboardPractice.state() === 'start', h.patience);
  const upright = await layout(page);
  assertClear(upright, 'phone upright');
  assert.equal(upright.turn?.text, 'Turn the phone sideways for a larger picture.');
  // A tap off the card's link starts the toy; keys go on as anywhere else.
  await page.touchscreen.tap(upright.canvas.left + 4, upright.canvas.top + 4);
  await page.waitForFunction(() => window.keyboardPractice.state() === 'running', h.patience);
  await h.playKeys(page, cdp, 'SPACE A');
  const expected = await h.pngPixels(page, practice.shot);
  const pixels = await h.canvasPixels(page);
  assert.equal(pixels.reduce((count, pixel, i) => count + (pixel !== expected[i] ? 1 : 0), 0), 0,
    'the canvas shows what the headless runner does');
  assertClear(await layout(page), 'phone upright, running');
  await resize(page, 844, 390, true);
  const turned = await layout(page);
  assertClear(turned, 'phone turned');
  assert.equal(turned.turn, null);
  assert.ok(turned.canvas.width > upright.canvas.width * 1.5, 'turned, the picture is larger');
  assert.deepEqual(problems, []);
  await page.close();
});
