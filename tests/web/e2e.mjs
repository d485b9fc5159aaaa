// End-to-end tests of the browser build: the page served from a dist folder
// on 127.0.0.1 and played in headless Chromium through real mouse and touch
// input. The dist folder comes from KH_WEB_DIST or the first argument; the
// screenshots go to KH_WEB_SHOTS (default build/web/shots at the top of the
// checkout). Run: node --test tests/web/e2e.mjs (or tests/web/run.sh DIST).

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const checkout = path.resolve(here, '../..');
const dist = path.resolve(process.env.KH_WEB_DIST || process.argv[2] || 'build/web/dist');
const shots = path.resolve(process.env.KH_WEB_SHOTS || path.join(checkout, 'build/web/shots'));
const scripts = path.join(checkout, 'tests/scripts');

const STAGE_W = 800;
const STAGE_H = 480;
const DESKTOP = { viewport: { width: 1280, height: 720 } };
const PHONE = {
  viewport: { width: 844, height: 390 },
  deviceScaleFactor: 3,
  isMobile: true,
  hasTouch: true,
};

// --- serving the dist folder ---------------------------------------------------------

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
  '.css': 'text/css; charset=utf-8',
  '.ico': 'image/x-icon',
  '.webmanifest': 'application/manifest+json',
};

function serve(root) {
  const server = http.createServer((req, res) => {
    let rel;
    try {
      rel = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    } catch {
      rel = '';
    }
    if (rel.endsWith('/')) rel += 'index.html';
    const file = path.join(root, path.normalize(rel));
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found');
      return;
    }
    res.writeHead(200, {
      'Content-Type': MIME[path.extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

function findChromium() {
  if (process.env.KH_CHROMIUM) return process.env.KH_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error('no chromium on PATH: set KH_CHROMIUM to its executable');
}

// --- PNG: enough of a decoder to tell a drawn screenshot from a blank one ------------

function decodePng(buf) {
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (buf.length < 8 || !buf.subarray(0, 8).equals(signature)) throw new Error('not a PNG');
  let width = 0;
  let height = 0;
  let channels = 0;
  const idat = [];
  for (let at = 8; at + 8 <= buf.length; ) {
    const length = buf.readUInt32BE(at);
    const type = buf.toString('latin1', at + 4, at + 8);
    const data = buf.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      const depth = data[8];
      const colourType = data[9];
      channels = { 2: 3, 6: 4 }[colourType];
      if (depth !== 8 || !channels || data[12] !== 0) {
        throw new Error(`PNG kind not handled: depth ${depth}, colour type ${colourType}`);
      }
    } else if (type === 'IDAT') {
      idat.push(data);
    } else if (type === 'IEND') {
      break;
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  if (raw.length < height * (stride + 1)) throw new Error('PNG image data too short');
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = y * stride;
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? pixels[row + i - channels] : 0;
      const b = y > 0 ? pixels[row - stride + i] : 0;
      const c = y > 0 && i >= channels ? pixels[row - stride + i - channels] : 0;
      let predictor;
      switch (filter) {
        case 0: predictor = 0; break;
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) >> 1; break;
        case 4: {
          const p = a + b - c;
          const pa = Math.abs(p - a);
          const pb = Math.abs(p - b);
          const pc = Math.abs(p - c);
          predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: throw new Error(`PNG row ${y}: unknown filter ${filter}`);
      }
      pixels[row + i] = (src[i] + predictor) & 0xff;
    }
  }
  return { width, height, channels, pixels };
}

// Distinct colours and the share of pixels that are not (nearly) black.
function pictureStats({ width, height, channels, pixels }) {
  const colours = new Set();
  let lit = 0;
  for (let i = 0; i < width * height * channels; i += channels) {
    const r = pixels[i];
    const g = pixels[i + 1];
    const b = pixels[i + 2];
    colours.add((r << 16) | (g << 8) | b);
    if (r + g + b > 48) ++lit;
  }
  return { colours: colours.size, litShare: lit / (width * height) };
}

// --- driving the page ----------------------------------------------------------------

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A short pause for the game to run a frame step or two (it steps at its own
// frame rate, and an idle screen is not drawn, so frames drawn cannot be waited for).
const settle = (page) => page.waitForTimeout(80);

const query = (page, what) => page.evaluate((w) => window.keyhole.query(w), what);

async function waitFor(page, what, value, timeout = 8000) {
  const end = Date.now() + timeout;
  let got;
  for (;;) {
    got = await query(page, what);
    if (got === value) return;
    if (Date.now() > end) break;
    await sleep(50);
  }
  assert.fail(`${what}: expected ${JSON.stringify(value)} within ${timeout} ms, got ${JSON.stringify(got)}`);
}

// The page point of a stage point, through the canvas's box (the stage is
// stretched onto it both ways).
async function pagePoint(page, [x, y]) {
  const box = await page.evaluate(() => {
    const r = document.getElementById('stage').getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  });
  return [box.left + (x * box.width) / STAGE_W, box.top + (y * box.height) / STAGE_H];
}

// Where PATH can be pressed, once input is not locked and some of it is
// topmost (a curtain or a close-up opening may cover it for a while).
async function pressPoint(page, pathName, timeout = 8000) {
  const end = Date.now() + timeout;
  let locked;
  let at;
  for (;;) {
    [locked, at] = await page.evaluate(
      (p) => [window.keyhole.query('locked'), window.keyhole.where(p)],
      pathName,
    );
    if (locked === 'no' && at) return pagePoint(page, at);
    if (Date.now() > end) break;
    await sleep(50);
  }
  assert.fail(`press ${pathName}: not pressable within ${timeout} ms (locked ${locked}, where ${JSON.stringify(at)})`);
}

async function pressPath(page, pathName, how) {
  const [x, y] = await pressPoint(page, pathName);
  if (how === 'touch') {
    await page.touchscreen.tap(x, y);
  } else {
    await page.mouse.move(x, y);
    await page.mouse.down();
    await settle(page);
    await page.mouse.up();
  }
  await settle(page);
}

// Down on item ITEM's panel slot, the pointer moved over in several steps,
// a rest for the drag image to catch up, then up over the target.
async function dragItem(page, item, target) {
  const [fx, fy] = await pressPoint(page, `level.PAN_MC.CONT_MC.md${item}`);
  const to = await page.evaluate((p) => window.keyhole.where(p), target);
  assert.ok(to, `drag target ${target} cannot be pressed`);
  const [tx, ty] = await pagePoint(page, to);
  await page.mouse.move(fx, fy);
  await page.mouse.down();
  await settle(page);
  const moves = 8;
  for (let i = 1; i <= moves; ++i) {
    await page.mouse.move(fx + ((tx - fx) * i) / moves, fy + ((ty - fy) * i) / moves);
    await sleep(40);
  }
  await sleep(500);
  await page.mouse.up();
  await settle(page);
}

// One play script's lines, comments dropped: {line, verb, args} with an
// `expect` split into what and value.
function readScript(name) {
  return parseScript(fs.readFileSync(path.join(scripts, name), 'utf8'), name);
}

function parseScript(text, name) {
  const lines = text.split('\n');
  const out = [];
  lines.forEach((text, i) => {
    const body = text.replace(/#.*/, '').trim();
    if (!body) return;
    const [verb, ...args] = body.split(/\s+/);
    const step = { line: i + 1, verb, args };
    if (verb === 'expect') {
      const m = /^expect\s+(.+?)\s*=\s*(.*)$/.exec(body);
      if (!m) throw new Error(`${name} line ${i + 1}: expected \`expect WHAT = VALUE\``);
      step.what = m[1];
      step.value = m[2];
    }
    out.push(step);
  });
  return out;
}

// Plays script steps in the page: presses as real input, waits as real
// time, each check polled until it holds (real frame steps come a little
// later than a script's virtual ones).
async function playSteps(page, steps, how, name) {
  for (const step of steps) {
    const where = `${name} line ${step.line}`;
    try {
      if (step.verb === 'press') await pressPath(page, step.args[0], how);
      else if (step.verb === 'wait') await sleep(Number(step.args[0]));
      else if (step.verb === 'expect') await waitFor(page, step.what, step.value);
      else throw new Error(`no browser equivalent for \`${step.verb}\``);
    } catch (err) {
      err.message = `${where}: ${err.message}`;
      throw err;
    }
  }
}

// Plays a keys-only script's steps with the page's keyboard: each key once
// input is not locked (the game drops keys while it is, as it drops
// presses), Enter given the frame steps its press takes.
const KEYS = {
  tab: 'Tab', 'shift-tab': 'Shift+Tab', left: 'ArrowLeft', right: 'ArrowRight',
  up: 'ArrowUp', down: 'ArrowDown', enter: 'Enter',
};
async function playKeys(page, steps, name) {
  for (const step of steps) {
    const where = `${name} line ${step.line}`;
    try {
      if (step.verb === 'key') {
        assert.ok(KEYS[step.args[0]], `no key ${step.args[0]}`);
        await waitFor(page, 'locked', 'no');
        await page.keyboard.press(KEYS[step.args[0]]);
        await sleep(step.args[0] === 'enter' ? 250 : 30);
      } else if (step.verb === 'wait') await sleep(Number(step.args[0]));
      else if (step.verb === 'expect') await waitFor(page, step.what, step.value);
      else throw new Error(`no browser equivalent for \`${step.verb}\``);
    } catch (err) {
      err.message = `${where}: ${err.message}`;
      throw err;
    }
  }
}

// A fresh context and page that collect every console error, page error and
// failed request, across reloads too.
async function openContext(browser, options) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  const problems = [];
  page.on('console', (msg) => {
    if (msg.type() === 'error') problems.push(`console error: ${msg.text()}`);
  });
  page.on('pageerror', (err) => problems.push(`page error: ${err.message}`));
  page.on('requestfailed', (req) => {
    problems.push(`request failed: ${req.url()} (${req.failure()?.errorText})`);
  });
  page.on('response', (res) => {
    if (res.status() >= 400) problems.push(`HTTP ${res.status()}: ${res.url()}`);
  });
  return { context, page, problems };
}

// Navigates (or reloads) and waits for the title page's play button.
async function loadToTitle(t, page, reload = false) {
  const started = Date.now();
  if (reload) await page.reload({ waitUntil: 'load' });
  else await page.goto(baseUrl, { waitUntil: 'load' });
  await page.waitForFunction(() => typeof window.keyhole?.query === 'function', null, {
    timeout: 30000,
    polling: 50,
  });
  await waitFor(page, 'screen', 'a2', 30000);
  await waitFor(page, 'visible play_btn', 'yes');
  const firstFrameMs = await page.evaluate(() => window.keyhole.firstFrameMs);
  const framesDrawn = await page.evaluate(() => window.keyhole.framesDrawn);
  assert.ok(framesDrawn > 0, `framesDrawn is ${framesDrawn} on the title page`);
  t.diagnostic(
    `first frame ${Math.round(firstFrameMs)} ms after navigation; title after ${Date.now() - started} ms`,
  );
  return firstFrameMs;
}

// Title -> how to play -> choose a room -> level 1's play page.
async function toLevel1PlayPage(page, how) {
  await pressPath(page, 'play_btn', how);
  await waitFor(page, 'screen', 'a3');
  await pressPath(page, 'next_btns', how);
  await waitFor(page, 'screen', 'a4');
  await pressPath(page, 'L1', how);
  await waitFor(page, 'screen', 'a5');
  await waitFor(page, 'level', '1');
  await waitFor(page, 'label level', 'PLAYPAGE');
}

async function shoot(page, name) {
  fs.mkdirSync(shots, { recursive: true });
  const file = path.join(shots, `${name}.png`);
  const stats = pictureStats(decodePng(await page.screenshot({ path: file })));
  assert.ok(
    stats.colours >= 300 && stats.litShare >= 0.2,
    `${file} looks blank: ${stats.colours} colours, ${(stats.litShare * 100).toFixed(1)}% lit`,
  );
  return stats;
}

// Runs BODY on a fresh page of a fresh context, then screenshots it as NAME
// (drawn, not blank) and fails on any console error, page error or failed
// request; the first failure is the one reported, with the page's problems.
async function withPage(options, name, body) {
  const session = await openContext(browser, options);
  let failure;
  try {
    await body(session.page);
  } catch (err) {
    failure = err;
  }
  try {
    await shoot(session.page, name);
  } catch (err) {
    failure ??= err;
  } finally {
    await session.context.close();
  }
  if (failure) {
    if (session.problems.length) failure.message += `\n  page: ${session.problems.join('\n  page: ')}`;
    throw failure;
  }
  assert.deepEqual(session.problems, [], 'console errors, page errors or failed requests');
}

// Stands in for the tab being hidden and shown again.
async function setHidden(page, hidden) {
  await page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    Object.defineProperty(document, 'visibilityState', {
      configurable: true,
      get: () => (h ? 'hidden' : 'visible'),
    });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await settle(page);
}

// --- the tests -----------------------------------------------------------------------

let server;
let browser;
let baseUrl;

before(async () => {
  assert.ok(fs.existsSync(path.join(dist, 'index.html')), `no index.html in ${dist}`);
  server = await serve(dist);
  baseUrl = `http://127.0.0.1:${server.address().port}/index.html`;
  browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
});

after(async () => {
  await browser?.close();
  server?.closeAllConnections();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
});

const LIMIT = { timeout: 90000 };

// From the play page: Play, two walls to the right, the parcel picked up
// and flown into the panel.
const PARCEL = parseScript(
  `press level.Play_level
expect label level = a1
press level.RightBtn
press level.RightBtn
expect label level = a3
press level.Clip3.obj18_0
expect taken 18 = 1
expect panel = 18
wait 700`,
  'the parcel',
);

test('the page loads cleanly and reaches the title page', LIMIT, (t) =>
  withPage(DESKTOP, 'title', async (page) => {
    const firstFrameMs = await loadToTitle(t, page);
    assert.ok(firstFrameMs > 0, `firstFrameMs is ${firstFrameMs}`);
    const cover = await page.evaluate(() => {
      const r = document.getElementById('stage').getBoundingClientRect();
      return [r.left, r.top, r.width, r.height, innerWidth, innerHeight];
    });
    assert.deepEqual(cover.slice(0, 4), [0, 0, cover[4], cover[5]], 'the canvas covers the window');
    // The page activated the game as it started: the screen is kept awake.
    assert.equal(await query(page, 'awake'), 'yes');
    assert.equal(await query(page, 'no such query'), null);
    assert.equal(await query(page, 'label no.such.path'), null);
    assert.equal(await page.evaluate(() => window.keyhole.where('no.such.path')), null);
  }));

test('desktop: mouse presses go through the shell to level 1; Escape and the browser\'s Back are Back', LIMIT, (t) =>
  withPage(DESKTOP, 'desktop-level1', async (page) => {
    await loadToTitle(t, page);
    await toLevel1PlayPage(page, 'mouse');
    await pressPath(page, 'level.Play_level', 'mouse');
    await waitFor(page, 'label level', 'a1');
    await waitFor(page, 'panel', 'empty');
    await pressPath(page, 'level.RightBtn', 'mouse');
    await waitFor(page, 'label level', 'a2');
    // Back in a level: the exit dialog, the level saved; No plays on.
    await page.keyboard.press('Escape');
    await waitFor(page, 'shell isBackground', 'yes');
    await waitFor(page, 'store Game01', 'saved');
    await pressPath(page, 'ext_level.exNo', 'mouse');
    await waitFor(page, 'shell isBackground', 'no');
    await waitFor(page, 'label level', 'a2');
    // The browser's Back (a phone's back gesture) is the game's Back too, and
    // the page stays.
    const address = page.url();
    await page.evaluate(() => history.back());
    await waitFor(page, 'shell isBackground', 'yes');
    assert.equal(page.url(), address);
    await pressPath(page, 'ext_level.exNo', 'mouse');
    await waitFor(page, 'shell isBackground', 'no');
  }));

test('phone: touch taps go through the shell to level 1 at the device pixel ratio', LIMIT, (t) =>
  withPage(PHONE, 'phone-level1', async (page) => {
    await loadToTitle(t, page);
    const backing = await page.evaluate(() => {
      const c = document.getElementById('stage');
      return {
        width: c.width,
        height: c.height,
        wantWidth: Math.round(innerWidth * devicePixelRatio),
        wantHeight: Math.round(innerHeight * devicePixelRatio),
        ratio: devicePixelRatio,
      };
    });
    assert.equal(backing.ratio, 3);
    assert.equal(backing.width, backing.wantWidth, 'canvas width at the device pixel ratio');
    assert.equal(backing.height, backing.wantHeight, 'canvas height at the device pixel ratio');
    await toLevel1PlayPage(page, 'touch');
    await playSteps(page, PARCEL, 'touch', 'the parcel');
    await pressPath(page, 'level.LeftBtn', 'touch');
    await pressPath(page, 'level.LeftBtn', 'touch');
    await waitFor(page, 'label level', 'a1');
    await sleep(700); // the item's flight into the panel ends before the shot
  }));

test('a drag from the panel onto its drop area hits', LIMIT, (t) =>
  withPage(DESKTOP, 'drag', async (page) => {
    // level1_complete.khs from Play up to its first drag, then that drag by
    // mouse and the checks the script makes after it.
    const steps = readScript('level1_complete.khs');
    const from = steps.findIndex((s) => s.verb === 'press' && s.args[0] === 'level.Play_level');
    const drag = steps.findIndex((s) => s.verb === 'drag');
    assert.ok(from >= 0 && drag > from, 'level1_complete.khs: Play, then a drag');
    let end = drag + 1;
    while (end < steps.length && ['wait', 'expect'].includes(steps[end].verb)) ++end;
    const checks = steps.slice(drag + 1, end);
    assert.ok(checks.some((s) => s.verb === 'expect'), 'the script checks its first drag');

    await loadToTitle(t, page);
    await toLevel1PlayPage(page, 'mouse');
    await playSteps(page, steps.slice(from, drag), 'mouse', 'level1_complete.khs');
    const [item, target] = steps[drag].args;
    await dragItem(page, Number(item), target);
    await playSteps(page, checks, 'mouse', 'level1_complete.khs');
  }));

// The birdcage of zoom view 19 reaches above its close-up's window: the
// canvas clips it there, so the brass rim above the window stays one even
// band (its gradient runs top to bottom only).
test("a close-up's content is cut at its frame's window on the canvas", LIMIT, (t) =>
  withPage(DESKTOP, 'close-up', async (page) => {
    await loadToTitle(t, page);
    await toLevel1PlayPage(page, 'mouse');
    await playSteps(
      page,
      parseScript(
        `press level.Play_level
expect label level = a1
press level.RightBtn
press level.RightBtn
press level.RightBtn
expect label level = a4
press level.Clip4.m19
expect label level.Clip4.m19 = a2
wait 600`,
        'zoom view 19',
      ),
      'mouse',
      'zoom view 19',
    );
    const row = await page.evaluate(([sw, sh]) => {
      const canvas = document.getElementById('stage');
      const k = canvas.width / sw;
      const y = Math.round(60.5 * (canvas.height / sh));  // just below the score bar's shadow
      const x0 = Math.round(130 * k);  // right of the hint button's shadow
      const x1 = Math.round(630 * k);
      const data = canvas.getContext('2d').getImageData(x0, y, x1 - x0, 1).data;
      const out = [];
      for (let i = 0; i < data.length; i += 4) out.push([data[i], data[i + 1], data[i + 2]]);
      return out;
    }, [STAGE_W, STAGE_H]);
    const [r0, g0, b0] = row[Math.floor(row.length / 2)];
    const off = row.filter(([r, g, b]) => Math.abs(r - r0) + Math.abs(g - g0) + Math.abs(b - b0) > 24);
    assert.equal(off.length, 0, `${off.length} of ${row.length} rim pixels differ from ${r0},${g0},${b0}`);
  }));

// The canvas's pixels below stage row `fromY`, as one string.
const canvasPixels = (page, fromY) =>
  page.evaluate(([y0, sh]) => {
    const c = document.getElementById('stage');
    const top = Math.ceil((y0 * c.height) / sh);
    const data = c.getContext('2d').getImageData(0, top, c.width, c.height - top).data;
    let out = '';
    for (let i = 0; i < data.length; i += 8192) out += String.fromCharCode(...data.subarray(i, i + 8192));
    return out;
  }, [fromY, STAGE_H]);

// Once no frame has been drawn for a while: the frames drawn so far.
async function drawnSettled(page, quietMs = 400, timeout = 8000) {
  const end = Date.now() + timeout;
  let last = await page.evaluate(() => window.keyhole.framesDrawn);
  let since = Date.now();
  while (Date.now() < end) {
    await sleep(50);
    const now = await page.evaluate(() => window.keyhole.framesDrawn);
    if (now !== last) {
      last = now;
      since = Date.now();
    } else if (Date.now() - since >= quietMs) {
      return now;
    }
  }
  return assert.fail(`frames still being drawn after ${timeout} ms`);
}

// The pictures of level 1's first scene are decoded a few each animation
// frame while the play page stays on the canvas: no frame drawn over it
// leaves a picture out, and the scene it ends with is the one a whole
// redraw (after a resize) draws from the decoded pictures. The row of
// buttons and the score bar at the top are left out of the comparison: the
// score and the time count on by themselves.
test("level 1's first scene comes whole, as a whole redraw draws it", LIMIT, (t) =>
  withPage(DESKTOP, 'first-scene', async (page) => {
    await loadToTitle(t, page);
    await toLevel1PlayPage(page, 'mouse');
    await drawnSettled(page);
    await page.evaluate(() => {
      const K = window.Module.khCanvas;
      const frame = K.frame;
      window.khLeftOut = [];
      K.frame = function (v, p, n) {
        const failed = frame.call(this, v, p, n);
        window.khLeftOut.push(v.waiting.size);
        return failed;
      };
    });
    await pressPath(page, 'level.Play_level', 'mouse');
    await waitFor(page, 'label level', 'a1');
    await drawnSettled(page);
    const leftOut = await page.evaluate(() => window.khLeftOut);
    assert.ok(leftOut.length > 0, 'no frame drawn after Play');
    assert.deepEqual(leftOut.filter((n) => n > 0), [], `pictures left out, frame by frame: ${leftOut}`);
    const belowBar = 64;
    const prepared = await canvasPixels(page, belowBar);
    const size = page.viewportSize();
    // Resized, and the canvas drawn again at its new size.
    const resize = async (width) => {
      const drawn = await page.evaluate(() => window.keyhole.framesDrawn);
      await page.setViewportSize({ width, height: size.height });
      await page.waitForFunction(
        ([w, n]) => document.getElementById('stage').width === w && window.keyhole.framesDrawn > n,
        [width, drawn],
        { timeout: 8000, polling: 20 },
      );
      await drawnSettled(page);
    };
    await resize(size.width - 16);
    await resize(size.width);
    const whole = await canvasPixels(page, belowBar);
    assert.equal(whole.length, prepared.length, 'the canvas is back at its size');
    let differ = 0;
    for (let i = 0; i < whole.length; ++i) if (whole.charCodeAt(i) !== prepared.charCodeAt(i)) ++differ;
    assert.equal(differ, 0, `${differ} of ${whole.length} channel values differ from a whole redraw`);
  }));

// The page lets go of a level's pictures once the level is left, within a
// bound of its own clock, though its loop rests and seldom draws there; the
// level entered again makes them anew and draws its first scene whole, as
// it looked the first time. Part-redraws cut pictures at different edges
// from one visit to the next (a few hundred channel values off by up to
// about 30), so only values off by more than that count: a picture missing
// or half drawn changes thousands.
test("a level left releases its pictures on the page, and comes back whole", { timeout: 120000 }, (t) =>
  withPage(DESKTOP, 'released', async (page) => {
    await loadToTitle(t, page);
    const pictures = () =>
      page.evaluate(() =>
        [...window.Module.khCanvas.views[0].res].filter(([, r]) => 'cost' in r).map(([id]) => id),
      );
    const belowBar = 64;
    const toScene = async () => {
      await page.evaluate(() => (window.khLeftOut = []));
      await pressPath(page, 'level.Play_level', 'mouse');
      await waitFor(page, 'label level', 'a1');
      await drawnSettled(page);
      const leftOut = await page.evaluate(() => window.khLeftOut);
      assert.ok(leftOut.length > 0, 'no frame drawn after Play');
      assert.deepEqual(leftOut.filter((n) => n > 0), [], `pictures left out, frame by frame: ${leftOut}`);
      return canvasPixels(page, belowBar);
    };
    await page.evaluate(() => {
      const K = window.Module.khCanvas;
      const frame = K.frame;
      K.frame = function (v, p, n) {
        const failed = frame.call(this, v, p, n);
        window.khLeftOut?.push(v.waiting.size);
        return failed;
      };
    });
    // What the rooms page (where Home leads) draws is made before level 1.
    await pressPath(page, 'play_btn', 'mouse');
    await waitFor(page, 'screen', 'a3');
    await pressPath(page, 'next_btns', 'mouse');
    await waitFor(page, 'screen', 'a4');
    await drawnSettled(page);
    const before = new Set(await pictures());
    await pressPath(page, 'L1', 'mouse');
    await waitFor(page, 'label level', 'PLAYPAGE');
    const scene = await toScene();
    const level = (await pictures()).filter((id) => !before.has(id));
    assert.ok(level.length >= 20, `level 1's first scene holds ${level.length} new pictures`);

    await pressPath(page, 'level.HOME_BTN', 'mouse');
    await pressPath(page, 'level.HomeMc.hmeYesBtn', 'mouse');
    await waitFor(page, 'screen', 'a4');
    const left = Date.now();
    const rests = (await page.evaluate(() => window.keyhole.stats())).rests;
    let kept = level;
    while (kept.length && Date.now() - left < 30000) {
      await sleep(500);
      const now = new Set(await pictures());
      kept = level.filter((id) => now.has(id));
    }
    const tookMs = Date.now() - left;
    assert.deepEqual(kept, [], `level 1's pictures still held ${tookMs} ms after leaving`);
    const rested = (await page.evaluate(() => window.keyhole.stats())).rests - rests;
    assert.ok(rested > 5, `the loop rested ${rested} times on the rooms page`);
    assert.ok((await pictures()).length > 0, "the rooms page's own pictures are kept");
    t.diagnostic(`level 1's ${level.length} pictures released ${tookMs} ms after leaving`);

    await pressPath(page, 'L1', 'mouse');
    await waitFor(page, 'label level', 'PLAYPAGE');
    const again = await toScene();
    assert.equal(again.length, scene.length);
    let differ = 0;
    for (let i = 0; i < again.length; ++i) if (Math.abs(again.charCodeAt(i) - scene.charCodeAt(i)) > 40) ++differ;
    assert.ok(differ < 200, `${differ} of ${again.length} channel values differ from the first visit`);
  }));

test('a save survives a reload and Continue brings it back', LIMIT, (t) =>
  withPage(DESKTOP, 'continue', async (page) => {
    await loadToTitle(t, page);
    await toLevel1PlayPage(page, 'mouse');
    await waitFor(page, 'frame level.LOADBTN', '1'); // nothing to continue yet
    await playSteps(page, PARCEL, 'mouse', 'the parcel');

    // Hiding the tab saves the live level to localStorage (Play has left
    // the store there, emptied).
    const key = 'keyhole/Game01.json';
    const stored = async () => {
      const text = await page.evaluate((k) => localStorage.getItem(k), key);
      return text === null ? null : JSON.parse(text);
    };
    assert.deepEqual((await stored())?.keys ?? {}, {}, `${key} before the save`);
    assert.equal(await query(page, 'store Game01'), 'empty');
    await setHidden(page, true);
    await waitFor(page, 'store Game01', 'saved');
    const saved = await stored();
    assert.ok(saved && Object.keys(saved.keys).length > 0, `${key} holds the save: ${JSON.stringify(saved)}`);
    await setHidden(page, false);

    await loadToTitle(t, page, true);
    await toLevel1PlayPage(page, 'mouse');
    await waitFor(page, 'frame level.LOADBTN', '2');
    await waitFor(page, 'visible level.LOADBTN', 'yes');
    await pressPath(page, 'level.LOADBTN', 'mouse');
    await waitFor(page, 'label level', 'a3');
    await waitFor(page, 'panel', '18');
    await waitFor(page, 'taken 18', '1');
  }));

test('a damaged save is set aside without touching another level\'s save', LIMIT, (t) =>
  withPage(DESKTOP, 'damaged', async (page) => {
    await loadToTitle(t, page);
    // Level 1's save cut short; level 2's a store of its own (nothing opens
    // it while level 1 is played).
    const broken = '{"format":"keyhole-save","version":1,"keys":{"Score":';
    const other = '{"format":"keyhole-save","version":1,"keys":{"Score":5}}';
    await page.evaluate(
      ([b, o]) => {
        localStorage.setItem('keyhole/Game01.json', b);
        localStorage.setItem('keyhole/trevolin.json', o);
      },
      [broken, other],
    );
    await toLevel1PlayPage(page, 'mouse');
    await waitFor(page, 'frame level.LOADBTN', '1'); // no Continue from a damaged save
    const items = await page.evaluate(() =>
      Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)])),
    );
    const copies = Object.keys(items).filter((k) =>
      /^keyhole\/Game01\.damaged-\d{8}T\d{6}Z(-\d+)?\.json$/.test(k),
    );
    assert.equal(copies.length, 1, `one damaged copy kept: ${Object.keys(items)}`);
    assert.equal(items[copies[0]], broken, 'the copy holds the damaged text as it was');
    const left = items['keyhole/Game01.json'];
    assert.ok(left === undefined || Object.keys(JSON.parse(left).keys).length === 0,
      `the damaged save is moved, not left: ${left}`);
    assert.equal(items['keyhole/trevolin.json'], other, "level 2's save is untouched");
    await pressPath(page, 'level.Play_level', 'mouse');
    await waitFor(page, 'label level', 'a1');
  }));

test("a hint opens level 1's walkthrough in a new tab, served beside the game", LIMIT, (t) =>
  withPage(DESKTOP, 'hint', async (page) => {
    await loadToTitle(t, page);
    await toLevel1PlayPage(page, 'mouse');
    await pressPath(page, 'level.Play_level', 'mouse');
    await waitFor(page, 'label level', 'a1');
    await pressPath(page, 'level.HINT_BTN', 'mouse');
    await waitFor(page, 'shell HINT_PRESSED', 'yes');
    const [tab] = await Promise.all([
      page.context().waitForEvent('page', { timeout: 8000 }),
      pressPath(page, 'level.watch_vid.vid_Btn', 'mouse'),
    ]);
    await tab.waitForLoadState('load');
    assert.equal(new URL(tab.url()).pathname, '/pages/walkthrough-1.html');
    assert.match(await tab.title(), /walkthrough/i);
    // At the player's step: nothing done yet but Play, so the parcel's step,
    // with the step before it folded.
    assert.equal(new URL(tab.url()).hash, '#step-2');
    await waitFor(page, 'anchor', 'step-2');
    const open = await tab.evaluate(() =>
      [...document.querySelectorAll('ol > li')].slice(0, 3).map((li) => li.querySelector('details').open));
    assert.deepEqual(open, [false, true, true]);
    await tab.close();
    await waitFor(page, 'page', 'walkthrough-1.html');
    await waitFor(page, 'shell HINT_PRESSED', 'no');
  }));

test('keys alone: the focus ring moves with Tab and the arrows, Enter presses, a mouse move hides it', LIMIT, (t) =>
  withPage(DESKTOP, 'keys', async (page) => {
    // level1_keys.khs from the title page until the parcel is in the panel.
    const steps = readScript('level1_keys.khs');
    const parcel = steps.findIndex((s) => s.verb === 'expect' && s.what === 'taken 18');
    assert.ok(parcel > 0, 'level1_keys.khs takes the parcel');
    await loadToTitle(t, page);
    assert.equal(await query(page, 'focus'), 'none');
    await playKeys(page, steps.slice(0, parcel + 2), 'level1_keys.khs');
    await page.keyboard.press('Tab');
    await sleep(60);
    const focused = await query(page, 'focus');
    assert.notEqual(focused, 'none', 'Tab shows the ring');
    await page.keyboard.press('ArrowLeft');
    await sleep(60);
    assert.notEqual(await query(page, 'focus'), focused, 'an arrow moves it');
    await shoot(page, 'keys-ring');
    const [x, y] = await pagePoint(page, [400, 240]);
    await page.mouse.move(x, y);
    await page.mouse.move(x + 5, y + 5);
    await waitFor(page, 'focus', 'none');
  }));

test('once loaded, the page installs and plays offline: a reload with no network reaches level 1', LIMIT, (t) =>
  withPage(DESKTOP, 'offline', async (page) => {
    await loadToTitle(t, page);
    const manifest = await page.evaluate(async () => {
      const link = document.querySelector('link[rel=manifest]');
      return (await fetch(link.href)).json();
    });
    assert.equal(manifest.display, 'fullscreen');
    assert.equal(manifest.orientation, 'landscape');
    assert.ok(manifest.icons.some((i) => i.sizes === '512x512'), 'a 512 px icon');
    // The service worker has cached this build's files and runs the page.
    const cache = await page.evaluate(async () => {
      const reg = await navigator.serviceWorker.ready;
      const names = await caches.keys();
      const files = names.length ? await (await caches.open(names[0])).keys() : [];
      return { active: !!reg.active, names, files: files.map((r) => new URL(r.url).pathname) };
    });
    assert.ok(cache.active, 'the service worker is active');
    assert.equal(cache.names.length, 1);
    assert.match(cache.names[0], /^keyhole-[0-9a-f]{16}$/);
    for (const f of ['/', '/keyhole.js', '/keyhole.wasm', '/keyhole.data', '/pages/walkthrough-1.html']) {
      assert.ok(cache.files.includes(f), `${f} is cached`);
    }
    await page.context().setOffline(true);
    await loadToTitle(t, page, true);
    assert.ok(await page.evaluate(() => !!navigator.serviceWorker.controller), 'served by the worker');
    await toLevel1PlayPage(page, 'mouse');
    await pressPath(page, 'level.Play_level', 'mouse');
    await waitFor(page, 'label level', 'a1');
    await page.context().setOffline(false);
  }));

// The page's loop rests while the stage has nothing to do: no turn per
// animation frame, only at the stage's timers and at input. Frame steps and
// game time come out as if every frame had had its turn (through rests and
// through input that ends one), and input is answered on the next animation
// frame.
test('idle, the loop rests: timers and steps keep time, and input is answered at once', LIMIT, (t) =>
  withPage(DESKTOP, 'resting', async (page) => {
    await page.addInitScript(() => {
      const starts = (window.khFrameStarts = []);
      const raf = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (fn) => raf((ts) => {
        starts.push(performance.now());
        fn(ts);
      });
      for (const type of ['pointermove', 'pointerdown', 'keydown']) {
        window.addEventListener(type, () => { window.khInputAt = performance.now(); }, true);
      }
    });
    const stats = () => page.evaluate(() => window.keyhole.stats());
    // Frame steps at 30 a second of game time, and game time as much as
    // real time between the two turns (a rest is not a stop).
    const keptTime = (a, b, what) => {
      const realMs = b.turnAtMs - a.turnAtMs;
      const gameMs = (b.stageUs - a.stageUs) / 1000;
      assert.ok(Math.abs(gameMs - realMs) < 2, `${what}: ${gameMs} ms of game time in ${realMs} ms`);
      const steps = b.steps - a.steps;
      const want = (gameMs * 30) / 1000;
      assert.ok(Math.abs(steps - want) <= 1, `${what}: ${steps} frame steps in ${gameMs} ms`);
    };
    // How long the page took from the input to the next turn.
    const answered = async (what) => {
      await sleep(150);
      const late = await page.evaluate(() => {
        const at = window.khInputAt;
        const next = window.khFrameStarts.find((s) => s >= at);
        return next === undefined ? null : next - at;
      });
      assert.ok(late !== null && late < 120, `${what}: the next turn came ${late} ms after the input`);
    };

    await loadToTitle(t, page);
    await sleep(500);
    const a = await stats();
    await sleep(2000);
    const b = await stats();
    t.diagnostic(`title page, 2 s: ${b.turns - a.turns} turns, ${b.rests - a.rests} rests`);
    assert.ok(b.turns - a.turns <= 6, `${b.turns - a.turns} turns in 2 s of an idle title page`);
    assert.ok(b.rests > a.rests, 'the loop rested');
    keptTime(a, b, 'resting');

    // A resize during a rest refits the canvas at once.
    await page.setViewportSize({ width: 1000, height: 600 });
    await sleep(150);
    assert.deepEqual(
      await page.evaluate(() => [document.getElementById('stage').width, document.getElementById('stage').height]),
      [1000, 600], 'the canvas refitted after a resize');
    await page.setViewportSize(DESKTOP.viewport);
    await sleep(700);

    // Pointer moves, each after a rest, are each taken at once.
    const [x, y] = await pagePoint(page, [60, 60]);
    for (let i = 0; i < 3; ++i) {
      await sleep(400 + 150 * i);
      await page.mouse.move(x + 10 * i, y);
      await answered(`move ${i + 1}`);
    }
    // A key that starts an animation (the spots sparkle), after a rest: it
    // is taken by the step after it came, not by one due long before it
    // (which would run the steps since then at once and drop the rest).
    await sleep(800);
    await page.keyboard.press('h');
    await answered('the reveal key');
    assert.notEqual(await query(page, 'sparkles'), '0', 'the spots sparkle');
    await sleep(1500);
    const c = await stats();
    keptTime(b, c, 'input after rests');

    // A press after a rest goes through at once.
    await sleep(700);
    const [px, py] = await pressPoint(page, 'play_btn');
    await page.mouse.move(px, py);
    await sleep(600);
    await page.mouse.down();
    await answered('the press');
    await page.mouse.up();
    await waitFor(page, 'screen', 'a3', 2000);
    // The button's sound over, the audio context rests too; the next sound
    // wakes it.
    const audio = () => page.evaluate(() => Module.khAudio.ctx?.state ?? 'none');
    await sleep(1600);
    assert.equal(await audio(), 'suspended', 'a silent audio context is suspended');

    // In a level the score's timer ticks once a second of game time while
    // the loop rests in between.
    await pressPath(page, 'next_btns', 'mouse');
    await waitFor(page, 'screen', 'a4');
    assert.equal(await audio(), 'running', 'the next sound resumes it');
    await pressPath(page, 'L1', 'mouse');
    await waitFor(page, 'label level', 'PLAYPAGE');
    await pressPath(page, 'level.Play_level', 'mouse');
    await waitFor(page, 'label level', 'a1');
    await sleep(1500);
    const score = async () => [Number(await query(page, 'text level.Scoretxt')), await stats()];
    const [s0, d] = await score();
    await sleep(3200);
    const [s1, e] = await score();
    t.diagnostic(`scene, 3.2 s: ${e.turns - d.turns} turns, ${e.rests - d.rests} rests`);
    assert.ok(e.turns - d.turns <= 16, `${e.turns - d.turns} turns in 3.2 s of an idle scene`);
    keptTime(d, e, 'the scene');
    const ticks = (s1 - s0) / 7;
    const seconds = (e.stageUs - d.stageUs) / 1e6;
    assert.ok(ticks >= Math.floor(seconds) && ticks <= Math.ceil(seconds),
      `${ticks} score ticks in ${seconds} s of game time`);
  }));

test('phone: a two-finger press held half a second sparkles on the spots and presses nothing', LIMIT, (t) =>
  withPage(PHONE, 'reveal', async (page) => {
    await loadToTitle(t, page);
    const cdp = await page.context().newCDPSession(page);
    const [x, y] = await pagePoint(page, [400, 300]);
    const points = [{ x, y, id: 0 }, { x: x + 60, y, id: 1 }];
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: points.slice(0, 1) });
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: points });
    await sleep(200);
    assert.equal(await query(page, 'sparkles'), '0', 'not before half a second');
    await sleep(450);
    assert.notEqual(await query(page, 'sparkles'), '0', 'the spots sparkle');
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await sleep(1200);
    assert.equal(await query(page, 'sparkles'), '0', 'gone after a second');
    assert.equal(await query(page, 'screen'), 'a2', 'the fingers pressed nothing');
  }));
