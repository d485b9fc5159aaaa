// Browser figures for tools/perf.sh: the page served from a dist folder and
// driven in headless Chromium. Prints the longest turn of the main loop (one
// animation-frame callback, timed around the page's own) from pressing level
// 1's button to its first scene and the longest time between animation
// frames over that span, the same two for levels 2 and 3 (each on a fresh
// page), the idle title page's and scene's turns and frames drawn, and the
// page's own stats().
//
// Of an idle span it gives the page's own turns (stats(): every turn of its
// loop, however scheduled) beside what the whole page cost: the main
// thread's task time as Chromium counts it (DevTools' Performance.getMetrics
// TaskDuration: the page's turns plus the browser's own per-frame work on
// that thread) and the CPU time of every Chromium process (renderer, GPU,
// browser), as a share of one core.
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

// Every animation-frame callback timed, with when it started and whether
// the page's loop rested after it (no turn asked for until a timeout).
const TIME_FRAMES = () => {
  const turns = [];
  window.khTurns = turns;
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (fn) =>
    raf((t) => {
      const start = performance.now();
      fn(t);
      const rested = !!window.Module?.khWeb?.timer;
      turns.push([start, performance.now() - start, rested]);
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

// CPU seconds (user + system) of every descendant of this process (the
// browser Playwright started and its helpers), from /proc (Linux); null
// where there is none.
function childrenCpuSeconds() {
  const rootPid = process.pid;
  let entries;
  try {
    entries = fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d));
  } catch {
    return null;
  }
  const stats = new Map();
  for (const pid of entries) {
    try {
      const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      // The command name is in parentheses and may hold spaces.
      const rest = text.slice(text.lastIndexOf(')') + 2).split(' ');
      stats.set(Number(pid), { ppid: Number(rest[1]), ticks: Number(rest[11]) + Number(rest[12]) });
    } catch {
      // gone meanwhile
    }
  }
  if (!stats.has(rootPid)) return null;
  const inTree = new Set([rootPid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, st] of stats) {
      if (!inTree.has(pid) && inTree.has(st.ppid)) {
        inTree.add(pid);
        grew = true;
      }
    }
  }
  let ticks = 0;
  for (const pid of inTree) if (pid !== rootPid) ticks += stats.get(pid).ticks;
  return ticks / 100;  // USER_HZ
}

async function taskSeconds(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration')?.value ?? 0;
}

// Over `ms` of idling: the animation-frame callbacks (busiest and mean), the
// page's own turns and their share of the main thread, the frames drawn, the
// main thread's whole task time and all of Chromium's CPU.
async function idle(page, cdp, ms, what) {
  const before = async () => {
    const [t, stats] = await page.evaluate(() => [performance.now(), window.keyhole.stats()]);
    return { t, stats, task: await taskSeconds(cdp), cpu: childrenCpuSeconds() };
  };
  const a = await before();
  await sleep(ms);
  const b = await before();
  const span = b.t - a.t;
  const raf = await page.evaluate(
    (from) => window.khTurns.filter(([t]) => t >= from).map(([, d]) => d), a.t);
  const rafMean = raf.reduce((x, y) => x + y, 0) / Math.max(1, raf.length);
  const turns = b.stats.turns - a.stats.turns;
  // (A page from before totalMs was in stats() gives it as mean x turns.)
  const total = (s) => s.totalMs ?? s.meanMs * s.turns;
  const turnMs = total(b.stats) - total(a.stats);
  const pct = (x) => `${((100 * x) / span).toFixed(2)} %`;
  console.log(`${what}: ${turns} turns of the page's loop in ${(span / 1000).toFixed(1)} s, ` +
    `mean ${(turnMs / Math.max(1, turns)).toFixed(3)} ms (${pct(turnMs)} of the main thread), ` +
    `${b.stats.drawn - a.stats.drawn} frames drawn, ${b.stats.steps - a.stats.steps} frame steps; ` +
    `${raf.length} animation-frame callbacks, mean ${rafMean.toFixed(3)} ms`);
  const cpu = a.cpu === null || b.cpu === null ? 'n/a' : pct(1000 * (b.cpu - a.cpu));
  console.log(`${what}, whole page: main-thread tasks ${pct(1000 * (b.task - a.task))}, ` +
    `all of Chromium's processes ${cpu} of a core`);
}

const server = await serve(dist);
const browser = await chromium.launch({ executablePath: chromiumPath(), args: ['--mute-audio'] });
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  await context.addInitScript(TIME_FRAMES);
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => window.keyhole && window.keyhole.ready, null, { timeout: 30000 });
  await sleep(5000);
  await idle(page, cdp, 5000, 'idle title page');
  await entry(page, 1);
  await idle(page, cdp, 5000, 'idle scene 1 of level 1');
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
