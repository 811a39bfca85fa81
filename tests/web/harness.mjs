// Shared pieces of the web front-end's tests: a static server for the site on 127.0.0.1,
// Debian's Chromium driven headless by puppeteer-core, keys sent as the browser sends them,
// and the headless runner for comparison.
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { after, before } from 'node:test';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// puppeteer-core comes from the lock file (scripts/install-web-test-deps); say so when missing.
let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch (error) {
  console.error(`puppeteer-core is missing (${error.code || error.message}): run scripts/install-web-test-deps`);
  process.exit(1);
}

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
export const siteDir = process.env.KP_WEB_SITE || path.join(root, 'build-web/site');
export const nativeProgram = process.env.KP_NATIVE_PROGRAM || path.join(root, 'build-web/native/keyboard-practice');

// Waits are for conditions; this only bounds how long a broken page may keep a test.
export const patience = { timeout: 60000, polling: 10 };

const types = { '.html': 'text/html', '.js': 'text/javascript', '.png': 'image/png', '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json' };

// Serves the site; resolves to {url, close, requests}: close ends the connections the browser
// keeps open too, so that the server is gone once it resolves; requests lists each request's
// path and Accept-Language.
export function serveSite(dir = siteDir) {
  if (!existsSync(path.join(dir, 'index.html'))) throw new Error(`no site in ${dir}: run scripts/build-web`);
  const requests = [];
  const server = createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    requests.push({ path: name, language: request.headers['accept-language'] || '' });
    const file = path.join(dir, name === '/' ? 'index.html' : name);
    if (!file.startsWith(dir) || !existsSync(file)) {
      response.writeHead(404);
      response.end('not found');
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, requests, close: () => new Promise((done) => {
        server.close(done);
        server.closeAllConnections();
      }) });
    });
  });
}

function chromiumPath() {
  if (process.env.KP_CHROMIUM) return process.env.KP_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (existsSync(candidate)) return candidate;
    }
  }
  return '/usr/bin/chromium';
}

// Starts Debian's Chromium headless with a fresh profile, in English unless lang names
// another language: the page's navigator.languages and the Accept-Language the browser sends.
// Chromium takes the language from --lang, and in headless mode from --accept-lang alone.
export async function launchBrowser({ lang = 'en-US' } = {}) {
  const profile = mkdtempSync(path.join(tmpdir(), 'kp-web-profile-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
    '--autoplay-policy=no-user-gesture-required', '--mute-audio', `--lang=${lang}`, `--accept-lang=${lang}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromiumPath(), headless: false, args,
    protocolTimeout: 120000 });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// A test file's site, browser and scratch directory: started before its first test and
// closed after its last. Their fields (url, browser, dir) are set once the tests run.
export function siteForTests() {
  const site = { url: null, browser: null, dir: null };
  let server;
  before(async () => {
    server = await serveSite();
    site.url = server.url;
    site.browser = await launchBrowser();
    site.dir = tempDir();
  });
  after(async () => {
    await site.browser?.close();
    await server?.close();
    if (site.dir) rmSync(site.dir, { recursive: true, force: true });
  });
  return site;
}

// Opens the page with URL parameters; collects console errors, page errors and failed requests.
export async function openPage(browser, siteUrl, query = '', { beforeLoad } = {}) {
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') problems.push(`console ${message.type()}: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  if (beforeLoad) await beforeLoad(page);
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(siteUrl + (query ? `?${query}` : ''), { waitUntil: 'load' });
  await page.waitForFunction(() => window.keyboardPractice && window.keyboardPractice.state() !== 'loading', patience);
  const cdp = await page.createCDPSession();
  return { page, cdp, problems };
}

// ---- Keys as the browser delivers them: code (the place) and key (the layout's character).

const named = {
  ESC: ['Escape', 'Escape', 27], SPACE: ['Space', ' ', 32], RETURN: ['Enter', 'Enter', 13], TAB: ['Tab', 'Tab', 9],
  BS: ['Backspace', 'Backspace', 8], SHIFT: ['ShiftLeft', 'Shift', 16], UP: ['ArrowUp', 'ArrowUp', 38],
  DOWN: ['ArrowDown', 'ArrowDown', 40], LEFT: ['ArrowLeft', 'ArrowLeft', 37], RIGHT: ['ArrowRight', 'ArrowRight', 39],
};
// Keypad digits with NumLock on give digits; with it off, the editing keys printed on them.
const keypadOff = ['Insert', 'End', 'ArrowDown', 'PageDown', 'ArrowLeft', 'Clear', 'ArrowRight', 'Home', 'ArrowUp', 'PageUp'];

// A key of the headless runner's names (A, KP7, SPACE...) as {code, key, keyCode}.
export function browserKey(name, { numLock = true } = {}) {
  if (/^[A-Z]$/.test(name)) return { code: `Key${name}`, key: name.toLowerCase(), keyCode: name.charCodeAt(0) };
  if (/^[0-9]$/.test(name)) return { code: `Digit${name}`, key: name, keyCode: name.charCodeAt(0) };
  let match = /^KP([0-9])$/.exec(name);
  if (match) {
    const digit = +match[1];
    return { code: `Numpad${digit}`, key: numLock ? String(digit) : keypadOff[digit], keyCode: numLock ? 96 + digit : 0 };
  }
  match = /^F([0-9]+)$/.exec(name);
  if (match) return { code: name, key: name, keyCode: 111 + +match[1] };
  if (named[name]) {
    const [code, key, keyCode] = named[name];
    return { code, key, keyCode };
  }
  throw new Error(`no browser key for ${name}`);
}

export async function keyDown(cdp, key, { repeat = false } = {}) {
  const text = key.key.length === 1 ? key.key : key.code === 'Enter' ? '\r' : '';
  await cdp.send('Input.dispatchKeyEvent', { type: text ? 'keyDown' : 'rawKeyDown', code: key.code, key: key.key,
    windowsVirtualKeyCode: key.keyCode, text, unmodifiedText: text, autoRepeat: repeat });
}

export async function keyUp(cdp, key) {
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', code: key.code, key: key.key, windowsVirtualKeyCode: key.keyCode });
}

// Keys pressed together: their keydown events are dispatched in one go, so that all of them
// are down before the program reads the first one's character (trusted events from the
// browser arrive one task apart, and the program may read the matrix in between).
export async function chordDown(page, keys) {
  await page.evaluate((list) => {
    for (const key of list) {
      window.dispatchEvent(new KeyboardEvent('keydown', { code: key.code, key: key.key, keyCode: key.keyCode, bubbles: true, cancelable: true }));
    }
  }, keys);
}

export const isIdle = (page) => page.waitForFunction(() => window.keyboardPractice.idle(), patience);
export const hasEnded = (page) => page.waitForFunction(() => window.keyboardPractice.status() !== null, patience);

// Starts the machine with a click (the gesture is not passed to it).
export async function start(page) {
  await page.mouse.click(300, 300);
  await page.waitForFunction(() => window.keyboardPractice.state() !== 'start', patience);
}

// Plays a key list as --keys does: each word pressed when the program waits for a key with
// an empty buffer, released at the next such wait. Waits for the program's end when it ends.
export async function playKeys(page, cdp, keys, options = {}) {
  let down = [];
  for (const word of keys.split(/\s+/).filter(Boolean)) {
    await isIdle(page);
    for (const key of down) await keyUp(cdp, key);
    // A release that comes sooner than the keyboard's minimum hold after its press (a key
    // with no note) reaches the machine only then: the runner's keys are up before the next go down.
    if (down.length > 0) await isIdle(page);
    down = word.split('+').map((name) => browserKey(name, options));
    if (down.length === 1) await keyDown(cdp, down[0]);
    else await chordDown(page, down);
  }
  await page.waitForFunction(() => window.keyboardPractice.idle() || window.keyboardPractice.status() !== null, patience);
  for (const key of down) await keyUp(cdp, key);
}

// The canvas's pixels as 0xRRGGBB numbers.
export async function canvasPixels(page) {
  const base64 = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let binary = '';
    for (let i = 0; i < data.length; i += 0x8000) binary += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return btoa(binary);
  });
  const bytes = Buffer.from(base64, 'base64');
  const pixels = new Uint32Array(bytes.length / 4);
  for (let i = 0; i < pixels.length; ++i) pixels[i] = (bytes[4 * i] << 16) | (bytes[4 * i + 1] << 8) | bytes[4 * i + 2];
  return pixels;
}

// Runs the native headless runner; returns {status, trace lines, pixels of the screenshot}.
export function runHeadless(args, dir) {
  const trace = path.join(dir, 'trace.jsonl');
  const shot = path.join(dir, 'shot.png');
  const result = spawnSync(nativeProgram, ['--headless', '--trace', trace, '--screenshot', shot, ...args], { encoding: 'utf8' });
  return { status: result.status, stderr: result.stderr, trace: readFileSync(trace, 'utf8'), shot };
}

// Each trace line with its "t" removed.
export function withoutTimes(jsonl) {
  return jsonl.split('\n').filter(Boolean).map((line) => {
    const call = JSON.parse(line);
    delete call.t;
    return JSON.stringify(call);
  });
}

// A screenshot of the headless runner, decoded in the browser, as 0xRRGGBB numbers.
export async function pngPixels(page, file) {
  const base64 = readFileSync(file).toString('base64');
  const out = await page.evaluate(async (data) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, image.width, image.height).data;
    let binary = '';
    for (let i = 0; i < pixels.length; i += 0x8000) binary += String.fromCharCode(...pixels.subarray(i, i + 0x8000));
    return btoa(binary);
  }, base64);
  const bytes = Buffer.from(out, 'base64');
  const pixels = new Uint32Array(bytes.length / 4);
  for (let i = 0; i < pixels.length; ++i) pixels[i] = (bytes[4 * i] << 16) | (bytes[4 * i + 1] << 8) | bytes[4 * i + 2];
  return pixels;
}

// Writes a key script for --script; returns its path.
export function writeScript(dir, lines) {
  const file = path.join(dir, 'keys.txt');
  writeFileSync(file, `${lines.join('\n')}\n`);
  return file;
}

export function tempDir() {
  return mkdtempSync(path.join(tmpdir(), 'kp-web-test-'));
}

// Asserts that two lists of calls are the same, naming the first that differs.
export function assertSameCalls(actual, expected, what = 'the page') {
  const length = Math.min(actual.length, expected.length);
  for (let i = 0; i < length; ++i) {
    if (actual[i] !== expected[i]) {
      throw new Error(`call ${i} differs: ${what} made ${actual[i]}, the headless runner ${expected[i]}\n` +
        `  before it: ${actual.slice(Math.max(0, i - 3), i).join(' ')}`);
    }
  }
  if (actual.length !== expected.length) {
    throw new Error(`${what} made ${actual.length} calls, the headless runner ${expected.length}; ` +
      `the first extra: ${(actual.length > length ? actual : expected)[length]}`);
  }
}

// The headless run of keysBeforeEsc then ESC that matches a page's run which ended with ESC.
// The farewell reads the clock, which in the page has also run while the program waited for
// keys: the headless run waits before its ESC until the clock the page's farewell read, taken
// from that read's own fields (the ESC's time would not do: the page reads the clock a fraction
// of a millisecond after its ESC, which may already be the next second). A script's wait counts
// from the last tap, which is pressed at a key wait: the time of the getch that took the last
// word's first byte, not of the run's last getch (a chord gives two bytes, the second read only
// after the first one's note). The page's machine time is never behind the headless run's at the
// same call, so the ESC lands in the second the page's farewell read, and never before its key wait.
export function headlessEndingLikePage(dir, { clock, keys, args = [] }, pageTrace) {
  const calls = pageTrace.split('\n').filter(Boolean).map((line) => JSON.parse(line));
  const getches = (list) => list.filter((call) => call.call === 'getch');
  const traceCalls = (run) => run.trace.split('\n').filter(Boolean).map((line) => JSON.parse(line));
  const esc = getches(calls).at(-1);
  if (!esc || esc.result !== 27) throw new Error("the page's run did not end with ESC");
  const read = calls.slice(calls.indexOf(esc)).find((call) => call.call === 'time_of_day');
  const words = keys.split(/\s+/).filter(Boolean);
  let lastTap = 0;
  if (words.length > 0) {
    // The bytes of every word but the last: the next getch is the last word's first.
    const before = runHeadless(['--clock', clock, '--keys', words.slice(0, -1).join(' '), ...args], dir);
    const bytesBefore = getches(traceCalls(before)).length;
    const all = runHeadless(['--clock', clock, '--keys', words.join(' '), ...args], dir);
    const first = getches(traceCalls(all))[bytesBefore];
    if (!first) throw new Error(`the last word of "${keys}" gives no byte`);
    lastTap = first.t;
  }
  // The clock counts from the start time, in hundredths: a read's fields name a multiple of
  // 10 ms since the start, inside the second the page saw.
  let escAt = Math.floor(esc.t);
  if (read) {
    const [hour, minute, second] = clock.split(':').map(Number);
    const startMs = ((hour * 60 + minute) * 60 + second) * 1000;
    const readMs = ((read.hour * 60 + read.minute) * 60 + read.second) * 1000 + read.hundredths * 10;
    escAt = (readMs - startMs + 86_400_000) % 86_400_000;
  }
  const script = [...words.map((word) => `tap ${word}`), `wait ${Math.max(0, Math.ceil(escAt - lastTap))}`, 'tap ESC'];
  return runHeadless(['--clock', clock, '--script', writeScript(dir, script), ...args], dir);
}
