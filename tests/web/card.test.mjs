// The card for the parent before the first key, in the browser's language (as launchBrowser
// sets it: navigator.languages and the Accept-Language the browser sends), English where the
// page has no table for it: what the child does, how to end, the child-proof mode and the
// laptop switch, named as the controls are labelled. It goes for good at the first key or tap.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import * as h from './harness.mjs';

const cardText = (page) => page.evaluate(() => {
  const card = document.getElementById('card');
  return card.getClientRects().length > 0 ? card.innerText : null;
});
const labels = (page) => page.evaluate(() => ({ keypad: document.querySelector('[data-text="digitsAsKeypad"]').textContent,
  end: document.getElementById('end').textContent, mute: document.querySelector('[data-text="mute"]').textContent }));
// Nothing lies over the picture's middle: the screen canvas is what a tap there reaches.
const pictureUncovered = (page) => page.evaluate(() => {
  const r = document.getElementById('screen').getBoundingClientRect();
  return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.id === 'screen';
});

const languages = [
  { lang: 'en-US', language: 'en', keypad: 'number row as keypad', end: 'end', endKiosk: 'hold to end', mute: 'mute',
    says: [/letter keys A to Z/, /number keys of the keypad/, /To end: press ESC/, /Child-proof mode/, /laptop/,
      /Press a key, click or tap to start/],
    kiosk: [/To end: hold ESC, or the "hold to end" button, for 3 seconds/, /Child-proof mode is on/] },
  { lang: 'ja', language: 'ja', keypad: '数字キーをテンキーに', end: '終わる', endKiosk: '長押しで終わる', mute: '消音',
    says: [/A〜Z の文字キー/, /テンキー/, /終わるには ESC/, /安全モード/, /ノートパソコン/, /始まります/],
    kiosk: [/ESC か「長押しで終わる」ボタンを 3 秒押し続けます/, /安全モードです/] },
  // No table for French: English.
  { lang: 'fr', language: 'en', keypad: 'number row as keypad', end: 'end', endKiosk: 'hold to end', mute: 'mute',
    says: [/letter keys A to Z/, /To end: press ESC/, /Child-proof mode/], kiosk: [/hold ESC/] },
];

for (const c of languages) {
  test(`with the browser in ${c.lang}, the card and the controls are in ${c.language}`, async () => {
    const server = await h.serveSite();
    const browser = await h.launchBrowser({ lang: c.lang });
    try {
      const { page, cdp, problems } = await h.openPage(browser, server.url, 'clock=10:00:00&instant');
      assert.equal(server.requests.find((request) => request.path === '/').language.split(',')[0], c.lang,
        'the browser asks for the language in its requests');
      assert.equal(await page.evaluate(() => navigator.languages[0]), c.lang);
      assert.equal(await page.evaluate(() => document.documentElement.lang), c.language);
      const text = await cardText(page);
      for (const phrase of c.says) assert.match(text, phrase);
      // The card names the controls as they are labelled.
      assert.deepEqual(await labels(page), { keypad: c.keypad, end: c.end, mute: c.mute });
      assert.ok(text.includes(c.keypad), `the card names the switch "${c.keypad}": ${text}`);
      assert.ok(text.includes(c.end), `the card names the end control "${c.end}"`);

      // The first key starts the toy and the card goes, not to come back when the toy ends.
      await h.keyDown(cdp, h.browserKey('A'));
      await page.waitForFunction(() => window.keyboardPractice.state() === 'running', h.patience);
      assert.equal(await cardText(page), null);
      assert.ok(await pictureUncovered(page));
      await h.keyUp(cdp, h.browserKey('A'));
      await h.playKeys(page, cdp, 'SPACE ESC');
      await h.hasEnded(page);
      assert.equal(await cardText(page), null);

      // In the kiosk mode the card says how to end there; a tap on it starts the toy.
      const kiosk = await h.openPage(browser, server.url, 'clock=10:00:00&instant&kiosk');
      const kioskText = await cardText(kiosk.page);
      for (const phrase of c.kiosk) assert.match(kioskText, phrase);
      assert.equal((await labels(kiosk.page)).end, c.endKiosk);
      assert.ok(kioskText.includes(c.endKiosk));
      const card = await kiosk.page.$('#card h1');
      await card.click();
      await kiosk.page.waitForFunction(() => window.keyboardPractice.state() === 'running', h.patience);
      assert.equal(await cardText(kiosk.page), null);
      assert.deepEqual([...problems, ...kiosk.problems], []);
    } finally {
      await browser.close();
      await server.close();
    }
  });
}

test('the first of the browser\'s languages that the page has wins; the card\'s link opens the child-proof mode', async () => {
  const server = await h.serveSite();
  const browser = await h.launchBrowser({ lang: 'fr' });
  try {
    const page = await browser.newPage();
    const cdp = await page.createCDPSession();
    await cdp.send('Emulation.setUserAgentOverride', { userAgent: await browser.userAgent(),
      acceptLanguage: 'fr-FR,ja,en' });
    await page.goto(`${server.url}?clock=10:00:00`, { waitUntil: 'load' });
    await page.waitForFunction(() => window.keyboardPractice && window.keyboardPractice.state() === 'start', h.patience);
    assert.deepEqual(await page.evaluate(() => navigator.languages), ['fr-FR', 'ja', 'en']);
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ja');
    await page.close();

    // The link keeps the page's options and adds kiosk; the tap on it starts no toy on the way.
    const { page: english, problems } = await h.openPage(browser, server.url, 'clock=10:00:00&instant');
    assert.equal(await english.$eval('#card a', (link) => link.getAttribute('href')), '?clock=10:00:00&instant&kiosk');
    await english.evaluate(() => addEventListener('pagehide', () => sessionStorage.setItem('left in', window.keyboardPractice.state())));
    await Promise.all([english.waitForNavigation({ waitUntil: 'load' }), english.click('#card a')]);
    await english.waitForFunction(() => window.keyboardPractice && window.keyboardPractice.state() === 'start', h.patience);
    assert.equal(await english.evaluate(() => sessionStorage.getItem('left in')), 'start');
    assert.equal(await english.evaluate(() => location.search), '?clock=10:00:00&instant&kiosk');
    assert.match(await cardText(english), /Child-proof mode is on/);
    assert.equal(await english.$eval('#end', (end) => end.textContent), 'hold to end');
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
    await server.close();
  }
});
