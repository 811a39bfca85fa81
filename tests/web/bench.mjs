// Measures the web front-end in headless Chromium and prints the figures (a benchmark: it
// asserts no speed). The site's size compressed with gzip; start gesture to the opening
// show's first picture; keydown to the canvas holding the glyph; the WebAssembly memory;
// the page's CPU while the program waits for a key on the practice screen in silence.
//   node tests/web/bench.mjs [taps]     (KP_WEB_SITE: the site, default build-web/site)
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import * as h from './harness.mjs';

const taps = Number(process.argv[2] || 40);
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length % 2 ? sorted[(sorted.length - 1) / 2] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
};
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];

let gzipBytes = 0;
for (const name of readdirSync(h.siteDir)) gzipBytes += gzipSync(readFileSync(path.join(h.siteDir, name)), { level: 9 }).length;
console.log(`site: ${readdirSync(h.siteDir).join(' ')}; ${(gzipBytes / 1024).toFixed(1)} KB with gzip -9`);

const server = await h.serveSite();
const browser = await h.launchBrowser();
try {
  // Start gesture to the first picture of the opening show, at the period pace (the default).
  const firstFrames = [];
  for (let i = 0; i < 7; ++i) {
    const { page } = await h.openPage(browser, server.url, `clock=10:00:0${i % 3}`);
    await h.start(page);
    await page.waitForFunction(() => window.keyboardPractice.timings().firstFrameMs !== null, h.patience);
    firstFrames.push(await page.evaluate(() => window.keyboardPractice.timings().firstFrameMs));
    await page.close();
  }
  console.log(`start gesture to first frame: median ${median(firstFrames).toFixed(1)} ms (${firstFrames.map((v) => v.toFixed(1)).join(' ')})`);

  // Keydown to glyph, on the practice screen: letters and keypad digits, each when idle.
  const { page, cdp } = await h.openPage(browser, server.url, 'clock=10:00:00&instant');
  await h.start(page);
  await h.playKeys(page, cdp, 'SPACE');
  const names = 'A S D F G H J K L KP1 KP2 KP3 Q W E R T Y U I O P Z X C V B N M'.split(' ');
  const before = (await page.evaluate(() => window.keyboardPractice.timings().keyToFrameMs)).length;
  await h.playKeys(page, cdp, Array.from({ length: taps }, (_, i) => names[i % names.length]).join(' '));
  const latencies = (await page.evaluate(() => window.keyboardPractice.timings().keyToFrameMs)).slice(before);
  console.log(`keydown to glyph on the canvas: median ${median(latencies).toFixed(2)} ms, p90 ${percentile(latencies, 0.9).toFixed(2)} ms over ${latencies.length} taps`);
  console.log(`WebAssembly memory: ${(await page.evaluate(() => window.keyboardPractice.memoryBytes()) / 1048576).toFixed(1)} MB`);

  // Idle: the practice screen, the sound over and its context suspended.
  await page.waitForFunction(() => window.keyboardPractice.idle() && ['suspended', 'none'].includes(window.keyboardPractice.audioState()), h.patience);
  // A note after a silence: the context was suspended; keydown to the note's first sample
  // leaving the context (its output timestamp), against the same with the context running.
  const heard = async () => {
    const before = await page.evaluate(() => window.keyboardPractice.timings().soundStarts.length);
    await h.playKeys(page, cdp, 'A');
    await page.waitForFunction((n) => window.keyboardPractice.timings().soundStarts.length > n, h.patience, before);
    const t = await page.evaluate(() => window.keyboardPractice.timings());
    return t.soundStarts.at(-1) - t.keyDowns.at(-1);
  };
  const afterSilence = [];
  for (let i = 0; i < 5; ++i) {
    await page.waitForFunction(() => window.keyboardPractice.audioState() === 'suspended', h.patience);
    afterSilence.push(await heard());
  }
  console.log(`keydown to its note leaving the audio context, after a silence (context suspended): median ${median(afterSilence).toFixed(1)} ms (${afterSilence.map((v) => v.toFixed(1)).join(' ')}; 60 ms of it the lead that keeps a jingle gapless)`);
  await page.waitForFunction(() => window.keyboardPractice.idle() && window.keyboardPractice.audioState() === 'suspended', h.patience);

  await cdp.send('Performance.enable');
  const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const start = await metric();
  const wallStart = Date.now();
  await new Promise((resolve) => { setTimeout(resolve, 10000); });  // a measurement window, not a wait for the page
  const end = await metric();
  const seconds = (Date.now() - wallStart) / 1000;
  const busy = (end.TaskDuration - start.TaskDuration) / seconds * 100;
  console.log(`idle on the practice screen: main thread busy ${busy.toFixed(3)} % over ${seconds.toFixed(0)} s ` +
    `(script ${((end.ScriptDuration - start.ScriptDuration) * 1000).toFixed(2)} ms), audio ${await page.evaluate(() => window.keyboardPractice.audioState())}`);
} finally {
  await browser.close();
  await server.close();
}
