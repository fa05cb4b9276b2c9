// What the page's tests share: the page served on a free loopback port, Debian's Chromium
// started headless on a profile of its own, waits for conditions, PNG decoding, and the
// scripted machine (meridoka-headless of the native build) to compare with.
'use strict';

const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { execFileSync, spawnSync } = require('child_process');
const puppeteer = require('puppeteer-core');

const PAGE_DIR = process.env.MERIDOKA_PAGE_DIR;
const BIN_DIR = process.env.MERIDOKA_BIN_DIR;
const CHROMIUM = process.env.MERIDOKA_CHROMIUM || '/usr/bin/chromium';
// The bounds of the waits are written for a machine of eight cores or more; on fewer they grow
// in proportion (four times on two cores), and MERIDOKA_TIME_SCALE sets the factor for a
// machine slower still. What a test waits for stays a condition.
const TIME_SCALE = Number(process.env.MERIDOKA_TIME_SCALE) || Math.max(1, 8 / os.availableParallelism());
const bound = (milliseconds) => milliseconds * TIME_SCALE;
const WAIT_MS = bound(60000);

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.data': 'application/octet-stream', '.replay': 'text/plain',
  '.json': 'application/json', '.png': 'image/png',
};

// Serves folder (and the extra files given by URL path, which may be changed on the way) on
// 127.0.0.1 at a port the system picks. Resolves to { url, extra, close }.
function serve(folder, extra = {}) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    let file = extra[name];
    if (!file) {
      file = path.join(folder, name === '/' ? 'index.html' : name);
      if (!file.startsWith(folder)) file = null;
    }
    fs.readFile(file || '', (error, bytes) => {
      if (error) {
        response.writeHead(404);
        response.end();
        return;
      }
      response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
        'Cache-Control': 'no-store' });
      response.end(bytes);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      // Closed, it answers nothing more, not even on a connection kept open.
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, extra,
        close: () => { server.close(); server.closeAllConnections(); } });
    });
  });
}

// Chromium as the page's tests use it: headless, on a fresh profile, with nothing of its own
// going out to the network; without its sandbox only where it runs as root (it refuses to start
// there otherwise).
async function launch(extraArgs = []) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'meridoka-chromium-'));
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`, ...extraArgs];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args,
    ignoreDefaultArgs: ['--enable-automation'], userDataDir: profile });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// A page's own navigation (a reload the page makes itself) ends what was being evaluated in it:
// the condition is asked again in the new page.
function navigatedAway(error) {
  return /Execution context was destroyed|Cannot find context with specified id/.test(String(error && error.message));
}

// What condition() gives once it gives something; fails after timeout milliseconds (scaled to
// the machine).
async function waitFor(what, condition, timeout = 60000) {
  const end = Date.now() + bound(timeout);
  for (;;) {
    let value;
    try {
      value = await condition();
    } catch (error) {
      if (!navigatedAway(error)) throw error;
    }
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// A page of the game: opened at url, its downloads going to a folder of their own, each kept
// under a name of its own (two screenshots of the same second, one before and one after a
// restart of the page, are two downloads of the same name), and the page's errors kept
// (page.meridokaErrors) as well as printed.
// viewport: the page's size; beforeLoad(page): what is done before the page loads.
async function openGame(browser, url, { viewport = { width: 1280, height: 800 }, beforeLoad } = {}) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  if (beforeLoad) await beforeLoad(page);
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'meridoka-downloads-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: downloads,
    eventsEnabled: true });
  page.meridokaDownloads = downloads;
  page.meridokaDownloaded = [];  // { name, file } of each complete download, in order
  const names = new Map();
  session.on('Browser.downloadWillBegin', (event) => names.set(event.guid, event.suggestedFilename));
  session.on('Browser.downloadProgress', (event) => {
    if (event.state === 'completed') {
      page.meridokaDownloaded.push({ name: names.get(event.guid), file: path.join(downloads, event.guid) });
    }
  });
  page.meridokaErrors = [];
  page.on('pageerror', (error) => {
    page.meridokaErrors.push(error.message);
    console.error('page error:', error.message);
  });
  if (process.env.MERIDOKA_PAGE_CONSOLE) page.on('console', (message) => console.error('page:', message.text()));
  await page.goto(url);
  await waitFor('the first picture', () => page.evaluate(() => Number(document.body.dataset.frames || 0) > 0));
  return page;
}

// The game's text screen and the state the page shows, read from the page.
function bodyState(page, name) {
  return page.evaluate((key) => document.body.dataset[key], name);
}

// The text screen's 25 rows as UTF-8 lines.
function screenText(page) {
  return page.evaluate(() => (window.Module && Module.calledRun ? Module.UTF8ToString(Module._meridoka_web_text()) : ''));
}

// Waits until the game waits for a key (a question, a table, the end of a game).
function waitForKeyWait(page, timeout = 60000) {
  return waitFor('the game to wait for a key', async () => (await bodyState(page, 'waiting')) === '1', timeout);
}

// Runs step (pressing a key, a tap) and waits for the game's next wait for a key after it.
async function nextKeyWait(page, step, timeout = WAIT_MS) {
  const waits = Number(await bodyState(page, 'waits') || 0);
  await step();
  return waitFor('the game\'s next wait for a key', async () =>
    Number(await bodyState(page, 'waits') || 0) > waits && (await bodyState(page, 'waiting')) === '1', timeout);
}

// The first start of a page with a quick game (blocks that fall at once): yes to the score
// file, any key at the table, the game to its end by itself, the name (capital letters) typed.
async function playFirstGame(page, name) {
  await waitFor('the score file question', () => screenText(page).then((t) => /create\?\(y\/n\)/.test(t)));
  await nextKeyWait(page, () => page.keyboard.press('KeyY'));
  await page.keyboard.press('Space');
  await waitFor('the game to start', async () => (await bodyState(page, 'waiting')) === '0');
  await waitForKeyWait(page, 240000);
  await page.keyboard.press('Space');
  await waitFor('the name entry', async () => (await bodyState(page, 'nameEntry')) === '1');
  for (const letter of name) await page.keyboard.press(`Key${letter}`);
  await page.keyboard.press('Enter');
  await waitFor('the end of the name entry', async () => (await bodyState(page, 'nameEntry')) === '0');
}

// A file of the page's file system, as text (Latin-1, byte for byte).
function readPageFile(page, file) {
  return page.evaluate((name) => {
    const bytes = Module.FS.readFile(name);
    let text = '';
    for (const byte of bytes) text += String.fromCharCode(byte);
    return text;
  }, file);
}

// The file of a download the page offers under a name matching pattern, the first one complete
// since downloadsSoFar gave before.
async function download(page, pattern, before = 0) {
  return waitFor(`a download matching ${pattern}`, () => {
    const found = page.meridokaDownloaded.slice(before).find((done) => pattern.test(done.name));
    return found ? found.file : null;
  });
}

function downloadsSoFar(page) {
  return page.meridokaDownloaded.length;
}

// Decodes an 8-bit RGB or RGBA PNG into { width, height, rgb } (3 bytes a pixel).
function readPng(file) {
  const bytes = fs.readFileSync(file);
  let offset = 8;
  let width = 0, height = 0, channels = 0;
  const data = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('ascii', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || (body[9] !== 2 && body[9] !== 6) || body[12] !== 0) {
        throw new Error(`${file}: not an 8-bit RGB PNG`);
      }
      channels = body[9] === 2 ? 3 : 4;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? rows[y * stride + x - channels] : 0;
      const up = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const upLeft = y > 0 && x >= channels ? rows[(y - 1) * stride + x - channels] : 0;
      let value = line[x];
      if (filter === 1) value += left;
      else if (filter === 2) value += up;
      else if (filter === 3) value += (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - upLeft);
        value += pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      rows[y * stride + x] = value & 0xFF;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0, o = 0; i < rows.length; i += channels) {
    rgb[o++] = rows[i];
    rgb[o++] = rows[i + 1];
    rgb[o++] = rows[i + 2];
  }
  return { width, height, rgb };
}

// The rows of two pictures that differ (empty when they are the same).
function differingRows(a, b) {
  if (a.width !== b.width || a.height !== b.height) return ['size'];
  const rows = [];
  const stride = a.width * 3;
  for (let y = 0; y < a.height; y++) {
    if (!a.rgb.subarray(y * stride, (y + 1) * stride).equals(b.rgb.subarray(y * stride, (y + 1) * stride))) {
      rows.push(y);
    }
  }
  return rows;
}

// Runs the scripted machine in a fresh folder with the default data set; returns the folder.
function headless(args, script, files = {}) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'meridoka-headless-'));
  for (const name of fs.readdirSync(BIN_DIR)) {
    // The data set only: a score file left beside the built programs by a game played there
    // is a player's, not the test's.
    if (/^(meridoka|marked)\.[a-z0-9]+$/.test(name) && !name.endsWith('.scr')) fs.copyFileSync(path.join(BIN_DIR, name), path.join(folder, name));
  }
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(folder, name), bytes, 'latin1');
  // A copy of the program beside the data set: a portable copy, its score file there too.
  fs.copyFileSync(path.join(BIN_DIR, 'meridoka-headless'), path.join(folder, 'meridoka-headless'));
  fs.chmodSync(path.join(folder, 'meridoka-headless'), 0o755);
  const done = spawnSync(path.join(folder, 'meridoka-headless'), args, { cwd: folder, input: script,
    env: { PATH: process.env.PATH, HOME: folder, TZ: 'UTC' } });
  return { folder, status: done.status, stderr: done.stderr.toString() };
}

module.exports = { PAGE_DIR, BIN_DIR, WAIT_MS, bound, serve, launch, waitFor, openGame, bodyState, download,
  screenText, waitForKeyWait, nextKeyWait, playFirstGame, readPageFile,
  downloadsSoFar, readPng, differingRows, headless, execFileSync };
