// Browser figures for tools/perf.sh: the page served from a dist folder and
// driven in headless Chromium. Prints the longest turn of the main loop (one
// animation-frame callback, timed around the page's own) from pressing level
// 1's button to its first scene and the longest time between animation
// frames over that span, the same two for levels 2 and 3 (each on a fresh
// page), the idle title page's and scene's turns and frames drawn, and the
// page's own stats().
//   node tests/web/perf.mjs DIST

import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { chromium } from 'playwright-core';

const dist = path.resolve(process.argv[2] || process.env.KH_WEB_DIST || 'build/web/dist');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function serve(root) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
    '.svg': 'image/svg+xml' };
  const server = http.createServer((req, res) => {
    let rel = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (rel.endsWith('/')) rel += 'index.html';
    const file = path.join(root, path.normalize(rel));
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function chromiumPath() {
  if (process.env.KH_CHROMIUM) return process.env.KH_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH: set KH_CHROMIUM');
}

// Every animation-frame callback timed, with when it started.
const TIME_FRAMES = () => {
  const turns = [];
  window.khTurns = turns;
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (fn) =>
    raf((t) => {
      const start = performance.now();
      fn(t);
      turns.push([start, performance.now() - start]);
    });
};

async function press(page, what) {
  for (let i = 0; i < 200; ++i) {
    const [locked, at] = await page.evaluate(
      (p) => [window.keyhole.query('locked'), window.keyhole.where(p)], what);
    if (locked === 'no' && at) {
      const box = await page.evaluate(() => {
        const r = document.getElementById('stage').getBoundingClientRect();
        return [r.left, r.top, r.width, r.height];
      });
      await page.mouse.click(box[0] + (at[0] * box[2]) / 800, box[1] + (at[1] * box[3]) / 480);
      return;
    }
    await sleep(50);
  }
  throw new Error(`press ${what}: not pressable`);
}

// From the title page: level LEVEL's button, its play page, Play, its first
// scene. Prints the longest turn and the longest time between animation
// frames from pressing the button until the first scene has shown a while.
async function entry(page, level) {
  await press(page, 'play_btn');
  await press(page, 'next_btns');
  await sleep(500);
  const from = await page.evaluate(() => performance.now());
  await press(page, `L${level}`);
  await sleep(3000);
  await press(page, 'level.Play_level');
  for (let i = 0; (await page.evaluate(() => window.keyhole.query('label level'))) !== 'a1'; ++i) {
    if (i === 100) throw new Error(`level ${level}: no first scene`);
    await sleep(50);
  }
  await sleep(1500);
  const [longest, gap] = await page.evaluate((t) => {
    const turns = window.khTurns.filter(([s]) => s >= t);
    // What the page's turns leave out (the browser's own work on what they
    // asked for: decoding pictures, drawing the canvas) shows as a long wait
    // for the next animation frame. A wait after a callback that left the
    // loop resting is no stall.
    let most = 0;
    for (let i = 1; i < turns.length; ++i) {
      if (!turns[i - 1][2]) most = Math.max(most, turns[i][0] - turns[i - 1][0]);
    }
    return [Math.max(...turns.map(([, d]) => d)), most];
  }, from);
  console.log(`longest turn from level ${level}'s button to its first scene: ${longest.toFixed(1)} ms`);
  console.log(`longest time between animation frames over the same span: ${gap.toFixed(1)} ms`);
}

// The busiest and the mean turn, and the frames drawn, over `ms` of idling.
async function idle(page, ms, what) {
  const [t0, drawn0] = await page.evaluate(() => [performance.now(), window.keyhole.framesDrawn]);
  await sleep(ms);
  const [turns, drawn1] = await page.evaluate(
    (from) => [window.khTurns.filter(([t]) => t >= from).map(([, d]) => d),
      window.keyhole.framesDrawn], t0);
  const mean = turns.reduce((a, b) => a + b, 0) / Math.max(1, turns.length);
  console.log(`${what}: ${turns.length} turns in ${ms / 1000} s, mean ${mean.toFixed(3)} ms ` +
    `(${((100 * mean * turns.length) / ms).toFixed(2)} % of the main thread), ` +
    `${drawn1 - drawn0} frames drawn`);
}

const server = await serve(dist);
const browser = await chromium.launch({ executablePath: chromiumPath(), args: ['--mute-audio'] });
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  await context.addInitScript(TIME_FRAMES);
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => window.keyhole && window.keyhole.ready, null, { timeout: 30000 });
  await sleep(5000);
  await idle(page, 5000, 'idle title page');
  await entry(page, 1);
  await idle(page, 5000, 'idle scene 1 of level 1');
  console.log(`stats(): ${JSON.stringify(await page.evaluate(() => window.keyhole.stats()))}`);
  for (const level of [2, 3]) {
    const fresh = await browser.newContext({ viewport: { width: 1280, height: 720 } });
    await fresh.addInitScript(TIME_FRAMES);
    const other = await fresh.newPage();
    await other.goto(`http://127.0.0.1:${server.address().port}/`);
    await other.waitForFunction(() => window.keyhole && window.keyhole.ready, null, { timeout: 30000 });
    await sleep(3000);
    await entry(other, level);
    await fresh.close();
  }
} finally {
  await browser.close();
  server.close();
}
