// A whole game in the page with real key events: the first start's score-file question, the
// table, a game to its end, the name entry, the ranking; a reload keeps the result, and the
// table the page shows then is the scripted machine's picture of the same score file.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const test = require('node:test');
const h = require('./harness');

// Blocks fall at once and small groups clear: a game scores within a minute without keys.
const ARGS = '/TITLE=0 /SP=1 /CB=4';

async function typeKeys(page, ...keys) {
  for (const key of keys) await page.keyboard.press(key);
}

test('a whole game to the ranking, kept across a reload', async () => {
  const server = await h.serve(h.PAGE_DIR);
  const browser = await h.launch();
  try {
    const page = await h.openGame(browser, `${server.url}?args=${encodeURIComponent(ARGS)}`);
    await h.waitFor('the score file question', () => h.screenText(page).then((t) => /create\?\(y\/n\)/.test(t)));
    await typeKeys(page, 'KeyY');
    // The table of the new, empty score file: any key starts the game.
    await h.waitForKeyWait(page);
    await typeKeys(page, 'Space');
    await h.waitFor('the game to start', async () => (await h.bodyState(page, 'waiting')) === '0');
    // The game runs by itself to its end, which waits for a key.
    await h.waitForKeyWait(page, 240000);
    await typeKeys(page, 'Space');
    await h.waitFor('the name entry', async () => (await h.bodyState(page, 'nameEntry')) === '1');
    await typeKeys(page, 'KeyW', 'KeyE', 'KeyB', 'Enter');
    await h.waitFor('the end of the name entry', async () => (await h.bodyState(page, 'nameEntry')) === '0');
    // The table with the new row, then the retry question: no.
    await h.waitForKeyWait(page);
    const scorePath = await page.evaluate(() => Module.UTF8ToString(Module._meridoka_web_score_path()));
    const rows = await h.readPageFile(page, scorePath);
    const first = rows.split('\r\n')[0];
    assert.match(first, /^\d{5}0 WEB {9} \d\d\/\d\d\/\d\d \d\d:\d\d:\d\d$/);
    assert.ok(Number(first.slice(0, 6)) > 0, first);
    await h.waitFor('the retry question', () => h.screenText(page).then(() => true));
    await typeKeys(page, 'KeyN');
    await h.waitFor('the farewell', async () => (await h.bodyState(page, 'exited')) === '0');
    await h.waitFor('the files kept', async () => Number(await h.bodyState(page, 'persisted')) > 0);

    await page.reload();
    await h.waitFor('the first picture again', async () => Number(await h.bodyState(page, 'frames')) > 0);
    // No question this time: the table of the kept file.
    await h.waitForKeyWait(page);
    assert.strictEqual(await h.readPageFile(page, scorePath), rows);
    const before = h.downloadsSoFar(page);
    await typeKeys(page, 'F12');
    const shot = await h.download(page, /^meridoka-.*\.png$/, before);

    const reference = h.headless(ARGS.split(' '), 'shot table.png x', { 'meridoka.scr': rows });
    const expected = h.readPng(path.join(reference.folder, 'table.png'));
    assert.deepStrictEqual(h.differingRows(h.readPng(shot), expected), [],
      'rows of the page\'s table that differ from the scripted machine\'s');
    fs.rmSync(reference.folder, { recursive: true, force: true });
  } finally {
    await browser.close();
    server.close();
  }
});
