// The page runs the same program as the headless runner: for the same keys (pressed as
// --keys presses them) and clock it makes the same service calls, call for call, and shows
// the same pixels on the practice screen.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import * as h from './harness.mjs';

const site = h.siteForTests();

// Key lists of recorded headless runs; the last word (ESC) ends the program, and the
// practice screen before it is compared pixel for pixel.
const runs = [
  { clock: '10:00:00', keys: 'SPACE A', query: 'instant' },                       // spiral
  { clock: '10:00:01', keys: 'SPACE A KP7 A+B', query: 'instant' },               // squares, a chord
  { clock: '10:00:02', keys: 'SPACE W KP8 Q', query: '' },                        // triangles, paced
  { clock: '23:59:59', keys: 'SPACE SPACE SPACE A+B SPACE SPACE Z 5', query: 'instant&machine=8' },
  { clock: '12:00:00', keys: 'SPACE B RETURN TAB BS UP KP0 KP9 M', query: 'instant' },
];

for (const run of runs) {
  test(`keys "${run.keys}" at ${run.clock}${run.query ? ` (${run.query})` : ''}`, async () => {
    const machineArgs = /machine=8/.test(run.query) ? ['--machine', '8'] : [];
    const practice = h.runHeadless(['--clock', run.clock, '--keys', run.keys, ...machineArgs], site.dir);
    assert.equal(practice.status, 3, practice.stderr);  // the keys ran out on the practice screen
    const { page, cdp, problems } = await h.openPage(site.browser, site.url,
      `clock=${run.clock}&trace${run.query ? `&${run.query}` : ''}`);
    await h.start(page);
    await h.playKeys(page, cdp, run.keys);
    const webTrace = await page.evaluate(() => window.keyboardPractice.trace());
    h.assertSameCalls(h.withoutTimes(webTrace), h.withoutTimes(practice.trace));
    const expected = await h.pngPixels(page, practice.shot);
    const shown = await h.canvasPixels(page);
    assert.equal(shown.length, expected.length);
    const differing = shown.reduce((count, pixel, i) => count + (pixel !== expected[i] ? 1 : 0), 0);
    assert.equal(differing, 0, 'pixels differ from the headless screenshot');

    // ESC: the farewell, then the end with status 1, as in the headless run.
    await h.playKeys(page, cdp, 'ESC');
    await h.hasEnded(page);
    assert.equal(await page.evaluate(() => window.keyboardPractice.status()), 1);
    const webWhole = await page.evaluate(() => window.keyboardPractice.trace());
    const whole = h.headlessEndingLikePage(site.dir, { clock: run.clock, keys: run.keys, args: machineArgs }, webWhole);
    assert.equal(whole.status, 1, whole.stderr);
    h.assertSameCalls(h.withoutTimes(webWhole), h.withoutTimes(whole.trace));
    assert.deepEqual(problems, []);
    await page.close();
  });
}

test('machine=none: the graphics start failure, as in the headless run', async () => {
  const whole = h.runHeadless(['--clock', '10:00:00', '--machine', 'none'], site.dir);
  assert.equal(whole.status, 1, whole.stderr);
  const { page, problems } = await h.openPage(site.browser, site.url, 'clock=10:00:00&trace&machine=none');
  await h.start(page);
  await h.hasEnded(page);
  assert.equal(await page.evaluate(() => window.keyboardPractice.status()), 1);
  h.assertSameCalls(h.withoutTimes(await page.evaluate(() => window.keyboardPractice.trace())), h.withoutTimes(whole.trace));
  const expected = await h.pngPixels(page, whole.shot);
  const shown = await h.canvasPixels(page);
  assert.ok(shown.every((pixel, i) => pixel === expected[i]), 'the last screen (the text) is kept');
  assert.deepEqual(problems, []);
  await page.close();
});
