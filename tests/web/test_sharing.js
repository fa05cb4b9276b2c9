// The page shares its ranked results with the ranking server that serves it (meridoka-server
// --web, the page under /play/): the game starts from a clock the server dealt, a result the
// server could not take (it was down) waits in the browser's storage with its ticket, the page
// says so, and the next start sends it, to be ranked once as a dealt game.
'use strict';

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const test = require('node:test');
const h = require('./harness');

const { quickDataSet, freePort, startServer, stopServer, ranking } = require('./ranking_server');

test('a result the server could not take waits in the browser and is ranked at the next start', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'meridoka-web-sharing-'));
  const dataSet = quickDataSet(path.join(root, 'quick'));
  const port = await freePort();
  let server = await startServer(port, root, dataSet);
  const browser = await h.launch();
  try {
    const url = `http://127.0.0.1:${port}/play/`;
    const page = await h.openGame(browser, url);
    const input = await page.$('#dataset-files');
    await input.uploadFile(path.join(dataSet, 'meridoka.cfg'));
    await page.waitForNavigation({ timeout: h.WAIT_MS });
    await h.waitFor('the score file question', () => h.screenText(page).then((t) => /create\?\(y\/n\)/.test(t)));
    await page.keyboard.press('KeyY');
    // The player's data set has no title: the table, then any key starts the game.
    await h.waitForKeyWait(page);
    await page.keyboard.press('Space');
    await h.waitFor('the game to start', async () => (await h.bodyState(page, 'waiting')) === '0');
    await h.waitForKeyWait(page, 240000);
    await page.keyboard.press('Space');
    await h.waitFor('the name entry', async () => (await h.bodyState(page, 'nameEntry')) === '1');
    // The server goes down before the name is given: the result cannot be sent.
    await stopServer(server);
    for (const key of ['KeyW', 'KeyE', 'KeyB', 'Enter']) await page.keyboard.press(key);
    await h.waitFor('the page to say the server was not reached',
      async () => (await h.bodyState(page, 'shared')) === 'unreached', 120000);
    assert.match(await page.evaluate(() => document.getElementById('note').textContent),
      /not reached; will try again at the next start/);
    const waiting = await page.evaluate(() => JSON.parse(localStorage.getItem('meridoka.unshared')));
    assert.strictEqual(waiting.length, 1);
    assert.match(waiting[0], /^# meridoka /);
    await h.waitFor('the files kept', async () => Number(await h.bodyState(page, 'persisted')) > 0);
    const scorePath = await page.evaluate(() => Module.UTF8ToString(Module._meridoka_web_score_path()));
    const rows = await h.readPageFile(page, scorePath);
    assert.match(rows.split('\r\n')[0], / WEB {9} /);

    // The next start, with the server back: the waiting result goes, is ranked, leaves the queue.
    server = await startServer(port, root, dataSet);
    assert.deepStrictEqual(await ranking(port), []);
    await page.reload();
    await h.waitFor('the page to say the shared ranking took it',
      async () => (await h.bodyState(page, 'shared')) === 'ranked', 120000);
    assert.match(await page.evaluate(() => document.getElementById('note').textContent), /^shared ranking: #1 \(a game on a clock the server dealt\)$/);
    assert.strictEqual(await page.evaluate(() => localStorage.getItem('meridoka.unshared')), null);
    const ranked = await ranking(port);
    assert.deepStrictEqual(ranked.map((row) => [row.rank, row.name, row.score]),
      [[1, 'WEB', Number(rows.slice(0, 6))]]);
    // The local ranking is the page's own, untouched.
    await h.waitForKeyWait(page);
    assert.strictEqual(await h.readPageFile(page, scorePath), rows);
  } finally {
    await browser.close();
    await stopServer(server);
    fs.rmSync(root, { recursive: true, force: true });
  }
});
