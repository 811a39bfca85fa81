// The page's modes for small hands and for keeping a session: kiosk (full screen with the
// keyboard kept, ESC only when held alone for three seconds), digits-as-keypad (the main
// row's digits press the keypad's), and record (the session as a key script, downloaded,
// that the headless runner replays to the page's own calls).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import * as h from './harness.mjs';

const site = h.siteForTests();

const trace = (page) => page.evaluate(() => window.keyboardPractice.trace());
const calls = async (page) => h.withoutTimes(await trace(page));
const headlessCalls = (keys) => h.withoutTimes(h.runHeadless(['--clock', '10:00:00', '--keys', keys], site.dir).trace);
const getches = (jsonl) => jsonl.split('\n').filter((line) => line.includes('"call":"getch"')).map((line) => JSON.parse(line).result);
const notices = (page) => page.evaluate(() => [...document.querySelectorAll('#notice p')].map((p) => p.textContent));

// A tap as --keys makes one: down when the program is idle, up when it is idle again.
async function tap(page, cdp, key) {
  await h.isIdle(page);
  await h.keyDown(cdp, key);
  await h.isIdle(page);
  await h.keyUp(cdp, key);
}

// Holds keys down until the page's clock has run on by ms from the first one's press.
async function holdFor(page, cdp, keys, ms) {
  await h.keyDown(cdp, keys[0]);
  const from = await page.evaluate(() => performance.now());
  for (const key of keys.slice(1)) await h.keyDown(cdp, key);
  await page.waitForFunction((since, length) => performance.now() >= since + length, h.patience, from, ms);
}

const esc = h.browserKey('ESC');

test('kiosk: full screen with the keyboard kept; only ESC held alone for three seconds reaches the machine', async () => {
  const { page, cdp, problems } = await h.openPage(site.browser, site.url, 'clock=10:00:00&trace&instant&kiosk');
  assert.equal(await page.evaluate(() => document.getElementById('fullscreen').hidden), true, 'no button leaves full screen');
  // ESC starts nothing in the mode: it is the parent's key.
  await h.keyDown(cdp, esc);
  await h.keyUp(cdp, esc);
  assert.equal(await page.evaluate(() => window.keyboardPractice.state()), 'start');
  await h.start(page);
  await page.waitForFunction(() => document.fullscreenElement !== null, h.patience);
  assert.deepEqual(await notices(page), [], 'the browser granted full screen and the keyboard');

  // The title: a short ESC does nothing; ESC held alone is pressed in once at three seconds
  // (it starts practice, as any key does there), and its repeats do not follow it in.
  await h.isIdle(page);
  await h.keyDown(cdp, esc);
  await h.keyUp(cdp, esc);
  await h.keyDown(cdp, esc);
  await h.keyDown(cdp, esc, { repeat: true });
  await page.waitForFunction(() => window.keyboardPractice.trace().split('\n')
    .some((line) => line.includes('"getch"') && JSON.parse(line).result === 27), h.patience);
  for (let i = 0; i < 3; ++i) await h.keyDown(cdp, esc, { repeat: true });
  await h.isIdle(page);
  await h.keyUp(cdp, esc);
  await tap(page, cdp, h.browserKey('A'));

  // A palm: ESC with a letter, in either order, held well past three seconds, never ends it.
  await h.isIdle(page);
  await holdFor(page, cdp, [esc, h.browserKey('S')], 3500);
  await h.keyUp(cdp, h.browserKey('S'));
  await h.keyUp(cdp, esc);
  await h.isIdle(page);
  await holdFor(page, cdp, [h.browserKey('B'), esc], 3500);
  await h.keyUp(cdp, h.browserKey('B'));
  await h.keyUp(cdp, esc);
  await h.isIdle(page);
  assert.equal(await page.evaluate(() => window.keyboardPractice.status()), null);

  // Out of full screen the browser's way (as its own long ESC does): the child's next key
  // brings it back.
  await page.evaluate(() => document.exitFullscreen());
  await page.waitForFunction(() => document.fullscreenElement === null, h.patience);
  await tap(page, cdp, h.browserKey('C'));
  await page.waitForFunction(() => document.fullscreenElement !== null, h.patience);
  h.assertSameCalls(await calls(page), headlessCalls('ESC A S B C'));

  // ESC held alone: the farewell and status 1, as a tap of ESC gives without the mode; the
  // page leaves full screen and lets the keyboard go.
  await h.keyDown(cdp, esc);
  await h.hasEnded(page);
  await h.keyUp(cdp, esc);
  assert.equal(await page.evaluate(() => window.keyboardPractice.status()), 1);
  const whole = await trace(page);
  assert.deepEqual(getches(whole), [27, ...[...'asbc'].map((c) => c.charCodeAt(0)), 27]);
  const headless = h.headlessEndingLikePage(site.dir, { clock: '10:00:00', keys: 'ESC A S B C' }, whole);
  assert.equal(headless.status, 1, headless.stderr);
  h.assertSameCalls(h.withoutTimes(whole), h.withoutTimes(headless.trace));
  await page.waitForFunction(() => document.fullscreenElement === null, h.patience);
  assert.deepEqual(problems, []);
  await page.close();
});

test('digits-as-keypad: the main row\'s digits press the keypad\'s by place, whatever the layout', async () => {
  const practice = h.runHeadless(['--clock', '10:00:00', '--keys', 'SPACE KP0 KP7'], site.dir);
  const expected = h.withoutTimes(practice.trace);
  // An AZERTY layout prints "à" and "è" on these keys without Shift.
  const digits = [{ code: 'Digit0', key: 'à', keyCode: 48 }, { code: 'Digit7', key: 'è', keyCode: 55 }];
  const { page, cdp, problems } = await h.openPage(site.browser, site.url, 'clock=10:00:00&trace&instant&digits-as-keypad');
  await h.start(page);
  for (const key of [h.browserKey('SPACE'), ...digits]) await tap(page, cdp, key);
  h.assertSameCalls(await calls(page), expected);
  // The legend's 7 lit and its glyph drawn, pixel for pixel as the headless run's KP7.
  const shown = await h.canvasPixels(page);
  const wanted = await h.pngPixels(page, practice.shot);
  assert.equal(shown.reduce((count, pixel, i) => count + (pixel !== wanted[i] ? 1 : 0), 0), 0, 'pixels differ');
  assert.deepEqual(problems, []);
  await page.close();

  // Without the mode the same keys are the main row's 0 and 7, which differ.
  const plain = await h.openPage(site.browser, site.url, 'clock=10:00:00&trace&instant');
  await h.start(plain.page);
  for (const key of [h.browserKey('SPACE'), ...digits]) await tap(plain.page, plain.cdp, key);
  const plainCalls = await calls(plain.page);
  h.assertSameCalls(plainCalls, headlessCalls('SPACE 0 7'));
  assert.notDeepEqual(plainCalls, expected);
  assert.deepEqual(plain.problems, []);
  await plain.page.close();
});

// Saves the session with the page's button; resolves to {name, text} of the download.
async function saveSession(page) {
  const downloads = path.join(site.dir, `downloads-${Date.now()}`);
  const client = await page.browser().target().createCDPSession();
  await client.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: downloads, eventsEnabled: true });
  let name = null;
  const done = new Promise((resolve, reject) => {
    client.on('Browser.downloadWillBegin', (event) => { name = event.suggestedFilename; });
    client.on('Browser.downloadProgress', (event) => {
      if (event.state === 'completed') resolve(path.join(downloads, event.guid));
      else if (event.state === 'canceled') reject(new Error('the download was cancelled'));
    });
  });
  await page.click('#save-session');
  const file = await done;
  assert.ok(existsSync(file));
  await client.detach();
  return { name, text: readFileSync(file, 'utf8') };
}

// The sessions: keys as a child's hands and a parent's press them, not one at a time.
const sessions = [
  {
    name: 'at the period pace: a key in the show, letters, keypad, chords, a key during a note, fast taps, repeats',
    query: 'clock=10:00:01',
    options: '# options: --clock 10:00:01 --machine 16 --paced',
    async play(page, cdp) {
      const key = h.browserKey;
      await h.keyDown(cdp, key('SPACE'));  // while the opening show is drawn
      await h.keyUp(cdp, key('SPACE'));
      await tap(page, cdp, key('A'));
      await tap(page, cdp, key('KP7'));
      await h.isIdle(page);
      await h.chordDown(page, [key('Q'), key('W')]);
      await h.keyUp(cdp, key('Q'));
      await h.keyUp(cdp, key('W'));
      await h.isIdle(page);
      await h.chordDown(page, [key('A'), key('B')]);
      await h.isIdle(page);
      await h.keyUp(cdp, key('B'));
      await h.keyUp(cdp, key('A'));
      await h.isIdle(page);
      await h.keyDown(cdp, key('D'));  // E goes down and up while D's note sounds
      await h.keyDown(cdp, key('E'));
      await h.keyUp(cdp, key('E'));
      await h.keyUp(cdp, key('D'));
      for (const name of ['F', 'G', 'H', 'J']) {  // faster than the notes
        await h.keyDown(cdp, key(name));
        await h.keyUp(cdp, key(name));
      }
      await h.isIdle(page);
      await h.keyDown(cdp, key('KP3'));
      for (let i = 0; i < 4; ++i) await h.keyDown(cdp, key('KP3'), { repeat: true });
      await h.isIdle(page);
      await h.keyUp(cdp, key('KP3'));
      await h.isIdle(page);
      await h.keyDown(cdp, key('SHIFT'));
      await h.keyDown(cdp, { code: 'KeyK', key: 'K', keyCode: 75 });
      await h.keyUp(cdp, { code: 'KeyK', key: 'K', keyCode: 75 });
      await h.keyUp(cdp, key('SHIFT'));
      await h.isIdle(page);
      await h.keyDown(cdp, esc);
      await h.keyUp(cdp, esc);
    },
    check(script, bytes) {
      assert.match(script, /\nrepeat KP3 \d+\n/);
      assert.ok(['a', '7', 'd', 'e', '3'].every((c) => bytes.includes(c.charCodeAt(0))), `typed: ${bytes}`);
      assert.equal(bytes.at(-1), 27);
    },
  },
  {
    name: 'in the kiosk mode: only the ESC that reached the machine is in it',
    query: 'clock=10:00:00&instant&kiosk',
    options: '# options: --clock 10:00:00 --machine 16',
    async play(page, cdp) {
      await tap(page, cdp, h.browserKey('SPACE'));
      await h.isIdle(page);
      await h.keyDown(cdp, esc);
      await h.keyUp(cdp, esc);
      await h.isIdle(page);
      await holdFor(page, cdp, [esc, h.browserKey('S')], 3500);
      await h.keyUp(cdp, h.browserKey('S'));
      await h.keyUp(cdp, esc);
      await h.isIdle(page);
      await h.keyDown(cdp, esc);
      await h.hasEnded(page);
      await h.keyUp(cdp, esc);
    },
    check(script, bytes) {
      assert.equal(script.split('\n').filter((line) => line === 'down ESC').length, 1, script);
      assert.ok(script.indexOf('\ndown S\n') < script.indexOf('\ndown ESC\n'), script);
      assert.deepEqual(bytes, [32, 's'.charCodeAt(0), 27]);
    },
  },
];

for (const session of sessions) {
  test(`record ${session.name}: the downloaded script replays to the page's own calls`, async () => {
    const { page, cdp, problems } = await h.openPage(site.browser, site.url, `${session.query}&trace&record`);
    assert.equal(await page.evaluate(() => document.getElementById('save-session').hidden), false);
    await h.start(page);
    await session.play(page, cdp);
    await h.hasEnded(page);
    assert.equal(await page.evaluate(() => window.keyboardPractice.status()), 1);
    const pageTrace = await trace(page);
    const saved = await saveSession(page);
    assert.match(saved.name, /^keyboard-practice-session-\d{8}-\d{6}\.txt$/);
    assert.equal(saved.text, await page.evaluate(() => window.keyboardPractice.session()));
    const script = saved.text;
    assert.match(script, /^# keyboard-practice \d+\.\d+\.\d+ session, recorded by the web page's record option\.\n/);
    assert.ok(script.split('\n').includes(session.options), script.slice(0, 400));
    assert.equal(script.slice(script.lastIndexOf('# end:')), '# end: the program ended with status 1\n');
    session.check(script, getches(pageTrace));

    // The runner takes the clock, the machine and the pace from the script itself.
    const scriptFile = path.join(site.dir, 'session.txt');
    writeFileSync(scriptFile, script);
    const replay = h.runHeadless(['--script', scriptFile], site.dir);
    assert.equal(replay.status, 1, replay.stderr);
    h.assertSameCalls(h.withoutTimes(replay.trace), h.withoutTimes(pageTrace), 'the replay');
    assert.deepEqual(problems, []);
    await page.close();
  });
}
