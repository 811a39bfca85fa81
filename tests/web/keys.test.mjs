// Keys in the page: places by KeyboardEvent.code, letters by the layout, NumLock ignored on
// the keypad, repeats, a lost focus, the keys that must not scroll, the start and restart.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import * as h from './harness.mjs';

const site = h.siteForTests();

const calls = async (page) => h.withoutTimes(await page.evaluate(() => window.keyboardPractice.trace()));
const headlessCalls = (keys) => h.withoutTimes(h.runHeadless(['--clock', '10:00:00', '--keys', keys], site.dir).trace);

async function practicePage(query = '') {
  const opened = await h.openPage(site.browser, site.url, `clock=10:00:00&trace&instant${query}`);
  await h.start(opened.page);
  return opened;
}

// Presses each key (a browser key) when the program is idle and releases it at the next idle.
async function tapAll(page, cdp, keys) {
  let down = null;
  for (const key of keys) {
    await h.isIdle(page);
    if (down) await h.keyUp(cdp, down);
    await h.isIdle(page);  // a release held back to the minimum hold has reached the machine
    await h.keyDown(cdp, key);
    down = key;
  }
  await h.isIdle(page);
  if (down) await h.keyUp(cdp, down);
}

test('keypad digits go by place whatever NumLock says', async () => {
  const { page, cdp, problems } = await practicePage();
  await tapAll(page, cdp, ['SPACE', 'KP7', 'KP0', 'KP5'].map((name) => h.browserKey(name, { numLock: false })));
  h.assertSameCalls(await calls(page), headlessCalls('SPACE KP7 KP0 KP5'));
  assert.deepEqual(problems, []);
  await page.close();
});

test('letters follow the layout; keys with no Latin letter go by place', async () => {
  const { page, cdp, problems } = await practicePage();
  // AZERTY: the key at Q's place gives "a"; a Russian layout: F's place gives a Cyrillic letter;
  // AZERTY's digit row gives "&" and "é" without Shift: the digits of their places.
  const keys = [h.browserKey('SPACE'), { code: 'KeyQ', key: 'a', keyCode: 65 }, { code: 'KeyW', key: 'z', keyCode: 90 },
    { code: 'KeyF', key: 'а', keyCode: 70 }, { code: 'Digit1', key: '&', keyCode: 49 }, { code: 'Digit2', key: 'é', keyCode: 50 }];
  await tapAll(page, cdp, keys);
  h.assertSameCalls(await calls(page), headlessCalls('SPACE A Z F 1 2'));
  assert.deepEqual(problems, []);
  await page.close();
});

test('Shift with a symbol key is the key of its place, not the character Shift gives (as in the window)', async () => {
  const { page, cdp, problems } = await practicePage();
  await tapAll(page, cdp, [h.browserKey('SPACE')]);
  await h.isIdle(page);
  // A US layout: Shift+Minus gives '_' and Shift+Semicolon ':', but the keys are MINUS and
  // SEMICOLON, so the machine gives their shifted characters '=' and '+'.
  const shift = h.browserKey('SHIFT');
  await h.keyDown(cdp, shift);
  for (const key of [{ code: 'Minus', key: '_', keyCode: 189 }, { code: 'Semicolon', key: ':', keyCode: 186 }]) {
    await h.isIdle(page);
    await h.keyDown(cdp, key);
    await h.isIdle(page);
    await h.keyUp(cdp, key);
  }
  await h.isIdle(page);
  await h.keyUp(cdp, shift);
  await tapAll(page, cdp, [h.browserKey('A')]);
  const pageCalls = await calls(page);
  h.assertSameCalls(pageCalls, headlessCalls('SPACE SHIFT+MINUS SHIFT+SEMICOLON A'));
  assert.deepEqual(pageCalls.filter((call) => call.includes('"getch"')).map((call) => JSON.parse(call).result),
    [32, '='.charCodeAt(0), '+'.charCodeAt(0), 'a'.charCodeAt(0)]);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a held key repeats as the browser repeats it', async () => {
  const { page, cdp, problems } = await practicePage();
  const a = h.browserKey('A');
  await tapAll(page, cdp, [h.browserKey('SPACE')]);
  await h.isIdle(page);
  await h.keyDown(cdp, a);
  for (let i = 0; i < 2; ++i) {
    await h.isIdle(page);
    await h.keyDown(cdp, a, { repeat: true });
  }
  await h.isIdle(page);
  await h.keyUp(cdp, a);
  // A function key does not repeat on the machine, whatever the browser sends.
  const f1 = h.browserKey('F1');
  await h.keyDown(cdp, f1);
  await h.isIdle(page);
  await h.keyDown(cdp, f1, { repeat: true });
  await h.keyDown(cdp, f1, { repeat: true });
  await h.keyUp(cdp, f1);
  await tapAll(page, cdp, [h.browserKey('B')]);
  // Each repeat of A is its character again with A still down, as a tap of A after A.
  h.assertSameCalls(await calls(page), headlessCalls('SPACE A A A F1 B'));
  assert.deepEqual(problems, []);
  await page.close();
});

for (const loss of ['blur', 'visibilitychange']) {
  test(`a ${loss === 'blur' ? 'focus loss' : 'hidden page'} releases every key`, async () => {
    const { page, cdp, problems } = await practicePage();
    await tapAll(page, cdp, [h.browserKey('SPACE')]);
    await h.isIdle(page);
    await h.keyDown(cdp, h.browserKey('A'));  // and never released: the page loses the focus meanwhile
    await h.isIdle(page);
    await page.evaluate((kind) => {
      if (kind === 'blur') {
        window.dispatchEvent(new Event('blur'));
      } else {
        Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
        document.dispatchEvent(new Event('visibilitychange'));
        delete document.visibilityState;
      }
    }, loss);
    await h.keyDown(cdp, h.browserKey('B'));
    await h.isIdle(page);
    await h.keyUp(cdp, h.browserKey('B'));
    // A is up when B's pass reads the matrix, as when A was released before B.
    h.assertSameCalls(await calls(page), headlessCalls('SPACE A B'));
    assert.deepEqual(problems, []);
    await page.close();
  });
}

test('the keys the toy uses neither scroll nor navigate the page', async () => {
  const { page, cdp, problems } = await practicePage();
  await page.evaluate(() => {
    window.keysLetThrough = [];
    document.addEventListener('keydown', (event) => { if (!event.defaultPrevented) window.keysLetThrough.push(event.code); });
  });
  const names = ['SPACE', 'TAB', 'BS', 'UP', 'DOWN', 'LEFT', 'RIGHT', 'RETURN', 'F1', 'F5', 'KP8', 'A'];
  await tapAll(page, cdp, names.map((name) => h.browserKey(name)));
  assert.deepEqual(await page.evaluate(() => window.keysLetThrough), []);
  assert.equal(await page.evaluate(() => [document.scrollingElement.scrollTop, window.scrollY].join()), '0,0');
  assert.deepEqual(problems, []);
  await page.close();
});

test('ESC: the farewell, the end screen kept, and a key starts a fresh machine', async () => {
  const { page, cdp, problems } = await practicePage();
  assert.equal(await page.evaluate(() => window.keyboardPractice.status()), null);
  // The start gesture (a click here) is not passed to the machine: the title waits for its key.
  await h.isIdle(page);
  assert.equal((await calls(page)).filter((call) => call.includes('"getch"')).length, 0);
  await h.playKeys(page, cdp, 'SPACE A ESC');
  await h.hasEnded(page);
  assert.equal(await page.evaluate(() => window.keyboardPractice.status()), 1);
  const first = await page.evaluate(() => window.keyboardPractice.trace());
  h.assertSameCalls(h.withoutTimes(first), h.withoutTimes(h.headlessEndingLikePage(site.dir, { clock: '10:00:00', keys: 'SPACE A' }, first).trace));
  const lastScreen = await h.canvasPixels(page);
  assert.ok(lastScreen.some((pixel) => pixel !== 0), 'the farewell is still on the screen');
  assert.match(await page.evaluate(() => document.body.innerText), /press any key to play again/);

  // The key that restarts is not passed to the new machine either.
  await h.keyDown(cdp, h.browserKey('A'));
  await h.keyUp(cdp, h.browserKey('A'));
  await page.waitForFunction(() => window.keyboardPractice.status() === null, h.patience);
  await h.isIdle(page);
  const fresh = await calls(page);
  assert.equal(fresh.filter((call) => call.includes('"getch"')).length, 0);
  h.assertSameCalls(fresh, headlessCalls('').slice(0, fresh.length));
  assert.doesNotMatch(await page.evaluate(() => document.body.innerText), /press any key to play again/);
  await h.playKeys(page, cdp, 'SPACE Z ESC');
  await h.hasEnded(page);
  const second = await page.evaluate(() => window.keyboardPractice.trace());
  h.assertSameCalls(h.withoutTimes(second), h.withoutTimes(h.headlessEndingLikePage(site.dir, { clock: '10:00:00', keys: 'SPACE Z' }, second).trace));
  assert.deepEqual(problems, []);
  await page.close();
});

test('the key that starts the machine is not passed to it, nor its repeats', async () => {
  const { page, cdp, problems } = await h.openPage(site.browser, site.url, 'clock=10:00:00&trace&instant');
  const space = h.browserKey('SPACE');
  await h.keyDown(cdp, space);
  await page.waitForFunction(() => window.keyboardPractice.state() === 'running', h.patience);
  await h.keyDown(cdp, space, { repeat: true });
  await h.isIdle(page);
  await h.keyDown(cdp, space, { repeat: true });
  await h.keyUp(cdp, space);
  await h.playKeys(page, cdp, 'A');
  // The title's key is the A: nothing of the space reached the machine.
  h.assertSameCalls(await calls(page), headlessCalls('A'));
  assert.deepEqual(problems, []);
  await page.close();
});

test("the machine's CAPS lock follows the keyboard's Caps Lock", async () => {
  const { page, cdp, problems } = await practicePage();
  await tapAll(page, cdp, [h.browserKey('SPACE')]);
  await h.isIdle(page);
  // A key that reports Caps Lock on (as the browser does while it is locked).
  await page.evaluate(() => {
    window.dispatchEvent(new KeyboardEvent('keydown', { code: 'KeyA', key: 'A', keyCode: 65, modifierCapsLock: true, bubbles: true, cancelable: true }));
  });
  await h.isIdle(page);
  await page.evaluate(() => {
    window.dispatchEvent(new KeyboardEvent('keyup', { code: 'KeyA', key: 'A', keyCode: 65, modifierCapsLock: true, bubbles: true, cancelable: true }));
  });
  // And off again.
  await tapAll(page, cdp, [h.browserKey('B')]);
  h.assertSameCalls(await calls(page), headlessCalls('SPACE CAPS A CAPS B'));
  assert.deepEqual(problems, []);
  await page.close();
});
