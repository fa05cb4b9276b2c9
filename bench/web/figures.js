#!/usr/bin/env node
// The page's figures, measured in Debian's Chromium (headless) on this machine and printed:
//   - download size: every file of the page, compressed as a web server would (gzip -9 and
//     brotli), and as it lies;
//   - load to first picture on localhost: from the navigation's start to the first frame handed
//     to the canvas, with a fresh profile each time (nothing cached);
//   - the browser's CPU (all its processes) over the same seconds with a still title, with a
//     block falling, and with an empty page;
//   - a falling block against the least a page can do to show one (falling_ref.html, beside
//     this file), the two measured in turn, ROUNDS times, each in a fresh browser; with the
//     game's wake-ups a second and what each costs the game's thread;
//   - key to changed canvas: from the key event to the frame drawn for it.
// Figures, not tests: nothing here passes or fails.
//
//     bench/web/figures.js [PAGE_FOLDER]      (default build-web/page; ./setup.sh web-build)
'use strict';

const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const ROOT = path.resolve(__dirname, '..', '..');
const h = require(path.join(ROOT, 'tests', 'web', 'harness.js'));

const PAGE = path.resolve(process.argv[2] || path.join(ROOT, 'build-web', 'page'));
const SECONDS = Number(process.env.FIGURES_SECONDS || 10);
const LOADS = Number(process.env.FIGURES_LOADS || 5);
const KEYS = Number(process.env.FIGURES_KEYS || 30);
const ROUNDS = Number(process.env.FIGURES_ROUNDS || 4);
const TICKS = 100;  // clock ticks a second of /proc's CPU times

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
}

function sizes() {
  let plain = 0, gzip = 0, brotli = 0;
  const rows = [];
  const names = [];
  const walk = (folder) => fs.readdirSync(path.join(PAGE, folder), { withFileTypes: true }).forEach((entry) => {
    const name = path.join(folder, entry.name);
    if (entry.isDirectory()) walk(name);
    else names.push(name);
  });
  walk('');
  for (const name of names.sort()) {
    const bytes = fs.readFileSync(path.join(PAGE, name));
    const g = zlib.gzipSync(bytes, { level: 9 }).length;
    const b = zlib.brotliCompressSync(bytes, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
    plain += bytes.length;
    gzip += g;
    brotli += b;
    rows.push(`  ${name.padEnd(22)} ${String(bytes.length).padStart(9)} ${String(g).padStart(9)} ${String(b).padStart(9)}`);
  }
  console.log('download size (bytes)           as is      gzip    brotli');
  rows.forEach((row) => console.log(row));
  console.log(`  ${'all'.padEnd(22)} ${String(plain).padStart(9)} ${String(gzip).padStart(9)} ${String(brotli).padStart(9)}`);
}

// The kind of a browser's process (--type=renderer, gpu-process, utility, ...; the browser itself
// has none).
function processType(pid) {
  try {
    const found = /--type=([\w-]+)/.exec(fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1'));
    return found ? found[1] : 'browser';
  } catch (e) {
    return 'gone';
  }
}

// The CPU time (seconds) of the browser and every process below it; `only` keeps the processes
// of the kinds it names.
function browserCpu(rootPid, only) {
  const children = new Map();
  const times = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch (e) {
      continue;
    }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const ppid = Number(fields[1]);
    times.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / TICKS);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(entry));
  }
  let total = 0;
  const stack = [rootPid];
  while (stack.length) {
    const pid = stack.pop();
    if (!only || only.includes(processType(pid))) total += times.get(pid) || 0;
    stack.push(...(children.get(pid) || []));
  }
  return total;
}

// The renderer and the GPU process: what the page itself makes the browser do.
const PAGE_PROCESSES = ['renderer', 'gpu-process'];

// The CPU over the seconds: of all the browser's processes, and of the renderer and GPU alone
// (as `.page`).
async function cpuOver(browser, seconds) {
  const pid = browser.process().pid;
  const start = browserCpu(pid);
  const startPage = browserCpu(pid, PAGE_PROCESSES);
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const all = new Number(browserCpu(pid) - start);
  all.page = browserCpu(pid, PAGE_PROCESSES) - startPage;
  return all;
}

// A fresh browser with one page in the state `prepare` leaves it, its CPU over the seconds;
// `after` looks at the page at their end.
async function cpuOf(server, prepare, after) {
  const browser = await h.launch();
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 800 });
    await prepare(page);
    // What starting costs (loading, the first saving of the files) lets pass first.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    await page.evaluate(() => window.Module && window.Module.wakes && window.Module.wakes.restart());
    const cpu = await cpuOver(browser, SECONDS);
    if (after) await after(page);
    return cpu;
  } finally {
    await browser.close();
  }
}

async function toTable(page, url, args) {
  await page.goto(`${url}?args=${encodeURIComponent(args)}`);
  await h.waitFor('the question', () => h.screenText(page).then((t) => /create\?/.test(t)));
  await page.keyboard.press('KeyY');
  await h.waitForKeyWait(page);
}

async function main() {
  if (!fs.existsSync(path.join(PAGE, 'index.html'))) {
    console.error(`figures: no page at ${PAGE} (./setup.sh web-build makes it)`);
    process.exit(2);
  }
  sizes();
  const empty = path.join(fs.mkdtempSync(path.join(require('os').tmpdir(), 'meridoka-empty-')), 'empty.html');
  fs.writeFileSync(empty, '<!DOCTYPE html><html><head><title>empty</title></head><body></body></html>\n');
  const server = await h.serve(PAGE, { '/empty.html': empty,
    '/falling_ref.html': path.join(__dirname, 'falling_ref.html') });
  try {
    const loads = [];
    for (let i = 0; i < LOADS; i++) {
      const browser = await h.launch();
      try {
        const page = await browser.newPage();
        await page.goto(server.url);
        await h.waitFor('the first picture', () => page.evaluate(() => window.meridokaTimes && window.meridokaTimes.firstShown !== null));
        loads.push(await page.evaluate(() => window.meridokaTimes.firstShown));
      } finally {
        await browser.close();
      }
    }
    console.log(`load to first picture (ms, ${LOADS} cold loads): median ${median(loads).toFixed(0)}, ` +
      `least ${Math.min(...loads).toFixed(0)}, most ${Math.max(...loads).toFixed(0)}`);

    const blank = await cpuOf(server, (page) => page.goto(`${server.url}empty.html`));
    const title = await cpuOf(server, async (page) => {
      await toTable(page, server.url, '');  // the title, waiting for a key
    });
    const falling = await cpuOf(server, async (page) => {
      await toTable(page, server.url, '/TITLE=0');
      await page.keyboard.press('Space');  // the table: the game starts, a block falls
    });
    const share = (cpu) => `${(100 * cpu / SECONDS).toFixed(1)}% of a core`;

    // The falling block against the reference page, in turn, so that both meet the same load.
    const ratios = [];
    const pageRatios = [];
    for (let round = 0; round < ROUNDS; round++) {
      let wakes = null;
      let frameTimes = [];
      const game = await cpuOf(server, async (page) => {
        await page.evaluateOnNewDocument(() => { window.meridokaFrameTimes = []; });
        await toTable(page, server.url, '/TITLE=0');
        await page.keyboard.press('Space');
      }, async (page) => {
        wakes = await page.evaluate(() => window.Module.wakes);
        frameTimes = await page.evaluate(() => window.meridokaFrameTimes);
      });
      const reference = await cpuOf(server, (page) => page.goto(`${server.url}falling_ref.html`));
      ratios.push(game / reference);
      pageRatios.push(game.page / reference.page);
      const perSecond = wakes ? (wakes.count / wakes.seconds).toFixed(1) : '?';
      const eachMs = wakes && wakes.count ? (wakes.busyMs / wakes.count).toFixed(3) : '?';
      // The block's rows, one a second at SPEED 300: the time between two pictures shown.
      const gaps = frameTimes.slice(-SECONDS).map((time, i, all) => (i ? time - all[i - 1] : null)).slice(1);
      console.log(`falling block, round ${round + 1}: the page ${game.toFixed(2)} s (${share(game)}; ` +
        `${perSecond} wake-ups/s, ${eachMs} ms of the game's thread each), the reference ` +
        `${reference.toFixed(2)} s (${share(reference)}): ${(game / reference).toFixed(2)} x; renderer and GPU ` +
        `${game.page.toFixed(2)} s against ${reference.page.toFixed(2)} s: ${(game.page / reference.page).toFixed(2)} x; ` +
        `rows ${gaps.length ? `${Math.min(...gaps).toFixed(1)} to ${Math.max(...gaps).toFixed(1)} ms apart` : 'none seen'}`);
    }
    console.log(`falling block against the reference, all processes: median ${median(ratios).toFixed(2)} x, ` +
      `least ${Math.min(...ratios).toFixed(2)}, most ${Math.max(...ratios).toFixed(2)} (${ROUNDS} rounds)`);
    console.log(`falling block against the reference, renderer and GPU: median ${median(pageRatios).toFixed(2)} x, ` +
      `least ${Math.min(...pageRatios).toFixed(2)}, most ${Math.max(...pageRatios).toFixed(2)}`);
    console.log(`browser CPU over ${SECONDS} s: empty page ${blank.toFixed(2)} s (${share(blank)}), ` +
      `still title ${title.toFixed(2)} s (${share(title)}, ${(title / blank).toFixed(2)} x empty), ` +
      `falling block ${falling.toFixed(2)} s (${share(falling)}, ${(falling / blank).toFixed(2)} x empty)`);

    // Key to changed canvas: in play with blocks that fall a row a minute, each key moves the
    // block; from the key event's time to the frame drawn after it.
    const browser = await h.launch();
    try {
      const page = await browser.newPage();
      await page.setViewport({ width: 1280, height: 800 });
      await page.evaluateOnNewDocument(() => {
        window.addEventListener('keydown', (event) => { window.lastKeyAt = event.timeStamp; }, true);
      });
      await toTable(page, server.url, '/TITLE=0 /SP=20000');
      await page.keyboard.press('Space');
      await h.waitFor('the game', async () => (await h.bodyState(page, 'waiting')) === '0');
      await new Promise((resolve) => setTimeout(resolve, 500));
      const latencies = [];
      for (let i = 0; i < KEYS; i++) {
        const drawnBefore = await page.evaluate(() => window.meridokaTimes.drawn);
        await page.keyboard.press(i % 2 ? 'Numpad6' : 'Numpad4');
        const latency = await h.waitFor('the moved block', () => page.evaluate((before) => {
          const times = window.meridokaTimes;
          return times.drawn > before && times.drawn > window.lastKeyAt ? times.drawn - window.lastKeyAt : 0;
        }, drawnBefore), 5000);
        latencies.push(latency);
        await new Promise((resolve) => setTimeout(resolve, 150));
      }
      console.log(`key to changed canvas (ms, ${KEYS} keys): median ${median(latencies).toFixed(1)}, ` +
        `90th percentile ${percentile(latencies, 0.9).toFixed(1)}, most ${Math.max(...latencies).toFixed(1)}`);
    } finally {
      await browser.close();
    }
  } finally {
    server.close();
    fs.rmSync(path.dirname(empty), { recursive: true, force: true });
  }
}

// bench/web/ghost_cost.js measures with the same means.
module.exports = { median, cpuOf };

if (require.main === module) {
  main().catch((error) => {
    console.error(error);
    process.exit(1);
  });
}
