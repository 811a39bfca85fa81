// The samples the page hands to its audio worklet: at the audio context's own rate (44.1 and
// 48 kHz), each note exactly as long as its machine time, at the 8253's pitch, with no gap
// inside a run of sound; at 48 kHz the same samples as the headless runner's WAV.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import * as h from './harness.mjs';

const site = h.siteForTests();

const timerClockHz = 2457600;
const timerPitch = (hz) => timerClockHz / Math.min(65536, Math.max(1, Math.round(timerClockHz / hz)));

// Opens the page with its audio context at the given rate and a tap on the samples.
async function pageAt(rate, query) {
  return h.openPage(site.browser, site.url, query, {
    beforeLoad: (page) => page.evaluateOnNewDocument((sampleRate) => {
      const Original = window.AudioContext;
      window.AudioContext = class extends Original {
        constructor(options) {
          super({ ...options, sampleRate });
          this.addEventListener('statechange', () => window.audioStates.push(this.state));
        }
      };
      window.soundBlocks = [];
      window.audioStates = [];
      window.keyboardPractice = {
        soundTap: (block) => window.soundBlocks.push({ first: block.first, newRun: block.newRun, rate: block.rate,
          samples: Array.from(block.samples) }),
      };
    }, rate),
  });
}

// The sounding intervals [from, to) in samples that the trace's speaker calls give.
function expectedNotes(trace, rate) {
  const notes = [];
  let on = null;
  for (const line of trace.split('\n').filter(Boolean)) {
    const call = JSON.parse(line);
    const sample = Math.round(call.t * rate / 1000);
    if (call.call === 'speaker_on' && call.hz > 0) {
      if (on && on.hz !== timerPitch(call.hz)) {
        notes.push({ ...on, to: sample });
        on = null;
      }
      if (!on) on = { from: sample, hz: timerPitch(call.hz) };
    } else if ((call.call === 'speaker_off' || (call.call === 'speaker_on' && !(call.hz > 0))) && on) {
      notes.push({ ...on, to: sample });
      on = null;
    }
  }
  return notes.filter((note) => note.to > note.from);
}

// The runs of non-zero samples (a note's samples are never 0) over the blocks handed over.
function soundingRuns(blocks) {
  const runs = [];
  let current = null;
  for (const block of blocks) {
    block.samples.forEach((value, i) => {
      const n = block.first + i;
      if (value !== 0) {
        if (current && current.to === n) current.to = n + 1;
        else {
          if (current) runs.push(current);
          current = { from: n, to: n + 1 };
        }
      }
    });
  }
  if (current) runs.push(current);
  return runs;
}

// Adjacent notes of different pitch make one sounding run: merge the expected ones that touch.
function merged(notes) {
  const out = [];
  for (const note of notes) {
    const last = out.at(-1);
    if (last && last.to === note.from) last.to = note.to;
    else out.push({ from: note.from, to: note.to });
  }
  return out;
}

// The pitch of samples [from, to) from their rising zero crossings.
function measuredPitch(samplesAt, from, to, rate) {
  const crossings = [];
  for (let n = from + 1; n < to; ++n) {
    const a = samplesAt(n - 1);
    const b = samplesAt(n);
    if (a < 0 && b >= 0) crossings.push(n - 1 + a / (a - b));
  }
  if (crossings.length < 3) return null;
  return (crossings.length - 1) * rate / (crossings.at(-1) - crossings[0]);
}

for (const rate of [44100, 48000]) {
  test(`sound at ${rate} Hz: exact note lengths, the timer's pitch, no gap inside a jingle`, async () => {
    const { page, cdp, problems } = await pageAt(rate, 'clock=10:00:00&trace&instant');
    await h.start(page);
    await h.playKeys(page, cdp, 'SPACE A KP3 Z');
    assert.equal(await page.evaluate(() => window.keyboardPractice.sampleRate()), rate);
    const trace = await page.evaluate(() => window.keyboardPractice.trace());
    const blocks = await page.evaluate(() => window.soundBlocks);
    assert.ok(blocks.length > 0, 'sound was handed over');
    assert.ok(blocks.every((block) => block.rate === rate));

    // Within a run the blocks follow each other sample for sample.
    for (let i = 1; i < blocks.length; ++i) {
      if (!blocks[i].newRun) {
        assert.equal(blocks[i].first, blocks[i - 1].first + blocks[i - 1].samples.length, `a gap before block ${i}`);
      }
    }
    const notes = expectedNotes(trace, rate);
    assert.ok(notes.length >= 5, 'the opening jingle and three practice notes');
    assert.deepEqual(soundingRuns(blocks), merged(notes));

    const byIndex = new Map();
    for (const block of blocks) block.samples.forEach((value, i) => byIndex.set(block.first + i, value));
    for (const note of notes) {
      if (note.to - note.from < rate / 50) continue;  // too short to measure well
      const pitch = measuredPitch((n) => byIndex.get(n), note.from, note.to, rate);
      assert.ok(Math.abs(pitch - note.hz) < note.hz * 0.002, `a note of ${note.hz.toFixed(2)} Hz sounds at ${pitch} Hz`);
    }

    if (rate === 48000) {
      // The opening jingle comes before any key wait: its machine times, and so its
      // samples, are the headless runner's.
      const wav = path.join(site.dir, 'opening.wav');
      const run = h.runHeadless(['--clock', '10:00:00', '--keys', '', '--wav', wav], site.dir);
      assert.equal(run.status, 3, run.stderr);
      const bytes = readFileSync(wav);
      const data = bytes.indexOf('data') + 8;
      const count = (bytes.length - data) / 2;
      let compared = 0;
      for (let n = 0; n < count; ++n) {
        const expected = bytes.readInt16LE(data + 2 * n) / 32768;
        const shown = byIndex.has(n) ? byIndex.get(n) : 0;
        if (shown !== expected) assert.fail(`sample ${n}: the page has ${shown}, the headless WAV ${expected}`);
        if (expected !== 0) ++compared;
      }
      assert.ok(compared > 10000, 'the jingle was compared');
    }
    assert.deepEqual(problems, []);
    await page.close();
  });
}

test('in silence the audio context is suspended; the next note resumes it', async () => {
  const { page, cdp, problems } = await pageAt(48000, 'clock=10:00:00&instant');
  await h.start(page);
  await h.isIdle(page);
  await page.waitForFunction(() => window.keyboardPractice.audioState() === 'suspended', h.patience);
  const before = await page.evaluate(() => [window.soundBlocks.length, window.audioStates.length]);
  await h.playKeys(page, cdp, 'SPACE A');
  assert.ok(await page.evaluate((n) => window.soundBlocks.length > n && window.soundBlocks[n].newRun, before[0]));
  // A's note runs the context again, and the silence after it suspends it again. The context
  // may still be suspended just after the key, while it starts to run: wait for both changes.
  const ranThenRested = (n) => {
    const states = window.audioStates.slice(n);
    return states.includes('running') && states.at(-1) === 'suspended';
  };
  await page.waitForFunction(ranThenRested, h.patience, before[1]);
  const states = await page.evaluate((n) => window.audioStates.slice(n), before[1]);
  assert.deepEqual(states.slice(-2), ['running', 'suspended']);
  assert.deepEqual(problems, []);
  await page.close();
});

test('volume and mute set the gain of the sound, from the URL and the controls', async () => {
  const { page, problems } = await h.openPage(site.browser, site.url, 'clock=10:00:00&instant&volume=30', {
    beforeLoad: (p) => p.evaluateOnNewDocument(() => {
      const createGain = AudioContext.prototype.createGain;
      AudioContext.prototype.createGain = function () {
        window.soundGain = createGain.call(this);
        return window.soundGain;
      };
    }),
  });
  await h.start(page);
  await page.waitForFunction(() => window.soundGain !== undefined, h.patience);
  const gain = () => page.evaluate(() => Math.round(window.soundGain.gain.value * 100));
  assert.equal(await gain(), 30);
  await page.click('#mute');
  assert.equal(await gain(), 0);
  await page.click('#mute');
  assert.equal(await gain(), 30);
  await page.evaluate(() => {
    const slider = document.getElementById('volume');
    slider.value = '75';
    slider.dispatchEvent(new Event('input'));
  });
  assert.equal(await gain(), 75);
  assert.deepEqual(problems, []);
  await page.close();
});
