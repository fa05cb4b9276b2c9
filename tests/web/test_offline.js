// The page installs and plays offline: it names its manifest and the game's own icon, and once
// loaded its service worker keeps every file, so that with the server gone the page loads, a
// whole game is played and ranked, and the table is there at the next start. A new version of
// the page found during a game waits and never interrupts it: it is taken at the next start.
'use strict';

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const test = require('node:test');
const h = require('./harness');

const ARGS = '/TITLE=0 /SP=1 /CB=4';

// Waits until the page's service worker is active and controls the page.
function controlled(page) {
  return h.waitFor('the service worker to control the page', () => page.evaluate(() =>
    navigator.serviceWorker.controller !== null &&
    navigator.serviceWorker.getRegistration().then((r) => !!r && !!r.active && r.active.state === 'activated')));
}

// The version the page runs under: the controlling worker's cache.
function cacheNames(page) {
  return page.evaluate(() => caches.keys());
}

test('the page installs, and plays a whole game offline with its table kept', async () => {
  const server = await h.serve(h.PAGE_DIR);
  const browser = await h.launch();
  try {
    const page = await h.openGame(browser, `${server.url}?args=${encodeURIComponent(ARGS)}`);
    const manifest = await page.evaluate(() =>
      fetch(document.querySelector('link[rel="manifest"]').href).then((answer) => answer.json()));
    assert.strictEqual(manifest.display, 'standalone');
    assert.ok(manifest.theme_color && manifest.background_color);
    const icon = manifest.icons.find((each) => each.sizes === '256x256');
    const game = h.readPng(path.join(h.PAGE_DIR, icon.src));
    assert.strictEqual(game.width, 256);
    assert.deepStrictEqual(fs.readFileSync(path.join(h.PAGE_DIR, icon.src)),
      fs.readFileSync(path.join(h.BIN_DIR, '..', 'icons', 'hicolor', '256x256', 'apps', 'meridoka.png')),
      'the game\'s own icon');
    await controlled(page);

    server.close();
    await page.reload();
    await h.waitFor('the first picture offline', async () => Number(await h.bodyState(page, 'frames')) > 0);
    await h.playFirstGame(page, 'AIR');
    await h.waitForKeyWait(page);
    await page.keyboard.press('KeyN');
    await h.waitFor('the farewell', async () => (await h.bodyState(page, 'exited')) === '0');
    await h.waitFor('the files kept', async () => Number(await h.bodyState(page, 'persisted')) > 0);

    await page.reload();
    await h.waitFor('the first picture offline again', async () => Number(await h.bodyState(page, 'frames')) > 0);
    await h.waitForKeyWait(page);
    const scorePath = await page.evaluate(() => Module.UTF8ToString(Module._meridoka_web_score_path()));
    assert.match((await h.readPageFile(page, scorePath)).split('\r\n')[0], /^\d{5}0 AIR {9} /,
      'the table played offline is kept');
  } finally {
    await browser.close();
    server.close();
  }
});

test('a new version of the page waits for the next start', async () => {
  // The page's folder as it is, and its service worker as a new build would write it.
  const worker = path.join(h.PAGE_DIR, 'service-worker.js');
  const newer = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'meridoka-newer-')), 'service-worker.js');
  fs.writeFileSync(newer, fs.readFileSync(worker, 'utf8').replace(/const VERSION = '([^']*)'/, "const VERSION = 'newer'"));
  const server = await h.serve(h.PAGE_DIR);
  const browser = await h.launch();
  try {
    const page = await h.openGame(browser, `${server.url}?args=${encodeURIComponent('/TITLE=0')}`);
    await controlled(page);
    const first = await cacheNames(page);
    assert.strictEqual(first.length, 1);
    await h.waitFor('the score file question', () => h.screenText(page).then((t) => /create\?\(y\/n\)/.test(t)));
    await h.nextKeyWait(page, () => page.keyboard.press('KeyY'));
    await page.keyboard.press('Space');
    await h.waitFor('the game to start', async () => (await h.bodyState(page, 'waiting')) === '0');
    await page.evaluate(() => { window.sameVisit = true; });

    server.extra['/service-worker.js'] = newer;
    await page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()));
    await h.waitFor('the new version to wait', () => page.evaluate(() =>
      navigator.serviceWorker.getRegistration().then((r) => !!r.waiting && r.waiting.state === 'installed')));
    // The game goes on with the files it started with.
    const frames = Number(await h.bodyState(page, 'frames'));
    await page.keyboard.press('Numpad4');
    await h.waitFor('the game to go on', async () => Number(await h.bodyState(page, 'frames')) > frames);
    assert.strictEqual(await page.evaluate(() => window.sameVisit), true, 'the page was not started again');
    assert.strictEqual(await h.bodyState(page, 'waiting'), '0');

    await page.reload();
    await h.waitFor('the first picture of the new version', async () => Number(await h.bodyState(page, 'frames')) > 0);
    await h.waitFor('the old version put away', async () =>
      JSON.stringify(await cacheNames(page)) === JSON.stringify(['meridoka-newer']));
  } finally {
    await browser.close();
    server.close();
  }
});
