// The "number row as keypad" switch among the controls: it takes effect for the keys that
// follow, while the toy runs; the browser remembers it across a reload; the URL's
// digits-as-keypad, when it gives one, wins over what is remembered.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import * as h from './harness.mjs';

const site = h.siteForTests();

const calls = async (page) => h.withoutTimes(await page.evaluate(() => window.keyboardPractice.trace()));
const headlessCalls = (keys) => h.withoutTimes(h.runHeadless(['--clock', '10:00:00', '--keys', keys], site.dir).trace);
const switchOn = (page) => page.evaluate(() => document.getElementById('digits-as-keypad').checked);
const remembered = (page) => page.evaluate(() => localStorage.getItem('keyboard-practice.digits-as-keypad'));
const notices = (page) => page.evaluate(() => [...document.querySelectorAll('#notice p')].map((p) => p.textContent));

// Plays the main row's 7 after SPACE: the keypad's 7 when the switch is on.
async function playSeven(page, cdp) {
  await h.start(page);
  await h.playKeys(page, cdp, 'SPACE 7');
}

test('the switch: the keys after it follow it, the browser remembers it, and a reload shows it', async () => {
  const { page, cdp, problems } = await h.openPage(site.browser, site.url, 'clock=10:00:00&trace&instant');
  await page.evaluate(() => localStorage.clear());
  await page.reload({ waitUntil: 'load' });
  await page.waitForFunction(() => window.keyboardPractice.state() === 'start', h.patience);
  assert.equal(await switchOn(page), false, 'off unless asked for');
  await h.start(page);
  await h.playKeys(page, cdp, 'SPACE 7');
  await page.click('#digits-as-keypad');
  assert.equal(await switchOn(page), true);
  assert.equal(await page.evaluate(() => document.activeElement === document.getElementById('digits-as-keypad')), false,
    'the switch gives the keys back');
  await h.playKeys(page, cdp, '7 8');
  await page.click('#digits-as-keypad');
  await h.playKeys(page, cdp, '7');
  await page.click('#digits-as-keypad');
  await h.playKeys(page, cdp, '9');
  h.assertSameCalls(await calls(page), headlessCalls('SPACE 7 KP7 KP8 7 KP9'));
  assert.equal(await remembered(page), 'on');

  await page.reload({ waitUntil: 'load' });
  await page.waitForFunction(() => window.keyboardPractice.state() === 'start', h.patience);
  assert.equal(await switchOn(page), true, 'remembered across a reload');
  await playSeven(page, cdp);
  h.assertSameCalls(await calls(page), headlessCalls('SPACE KP7'));
  assert.deepEqual(problems, []);
  await page.close();
});

// Each case: what the browser remembers, the URL's value, and the switch that results.
const cases = [
  { kept: 'on', query: 'digits-as-keypad=off', on: false, notices: [] },
  { kept: 'on', query: 'digits-as-keypad=0&digits-as-keypad', on: true, notices: [] },
  { kept: 'off', query: 'digits-as-keypad', on: true, notices: [] },
  { kept: 'off', query: 'mute', on: false, notices: [] },
  { kept: 'on', query: 'mute', on: true, notices: [] },
  // A bad value gives the default, as for every option, whatever is remembered.
  { kept: 'on', query: 'digits-as-keypad=maybe', on: false,
    notices: ['digits-as-keypad: "maybe" is not on or off (1 0 true false yes no on off); using the default'] },
];
test('the URL wins over what is remembered, and leaves what is remembered alone', async () => {
  for (const c of cases) {
    const { page, cdp, problems } = await h.openPage(site.browser, site.url, 'clock=10:00:00&trace&instant');
    await page.evaluate((kept) => localStorage.setItem('keyboard-practice.digits-as-keypad', kept), c.kept);
    await page.goto(`${site.url}?clock=10:00:00&trace&instant&${c.query}`, { waitUntil: 'load' });
    await page.waitForFunction(() => window.keyboardPractice.state() === 'start', h.patience);
    const what = JSON.stringify(c);
    assert.equal(await switchOn(page), c.on, what);
    assert.deepEqual(await notices(page), c.notices, what);
    await playSeven(page, cdp);
    h.assertSameCalls(await calls(page), headlessCalls(c.on ? 'SPACE KP7' : 'SPACE 7'), what);
    assert.equal(await remembered(page), c.kept, what);
    assert.deepEqual(problems, [], what);
    await page.close();
  }
});
