// The player's files in the page: a score file imported and exported as ordinary files, a data
// set of the player's own loaded and put away again, and F8's recording downloaded and played
// back from a chosen file to the picture the scripted machine ends it on.
'use strict';

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const test = require('node:test');
const h = require('./harness');

function scoreLine(points, name, date, time) {
  return `${String(points / 10).padStart(5, '0')}0 ${name.padEnd(12)} ${date} ${time}\r\n`;
}

async function chooseFiles(page, selector, files) {
  const input = await page.$(selector);
  await input.uploadFile(...files);
}

async function restarted(page) {
  await page.waitForNavigation({ timeout: h.WAIT_MS });
  await h.waitFor('the first picture', async () => Number(await h.bodyState(page, 'frames')) > 0);
}

// Presses F12 and gives the screenshot.
async function screenshot(page) {
  const before = h.downloadsSoFar(page);
  await page.keyboard.press('F12');
  return h.readPng(await h.download(page, /^meridoka-.*\.png$/, before));
}

test('a score file goes in and out, a data set of the player\'s own is used and put away', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'meridoka-files-'));
  let rows = scoreLine(4210, 'ASANO', '89/01/01', '12:30:00') + scoreLine(320, 'PLAYER', '89/01/02', '12:31:00');
  for (let i = 0; i < 8; i++) rows += '000000 ------------ 00/00/00 00:00:00\r\n';
  fs.writeFileSync(path.join(folder, 'meridoka.scr'), rows, 'latin1');
  // The player's own configuration: no title, so the table comes first.
  const config = fs.readFileSync(path.join(h.BIN_DIR, 'meridoka.cfg'), 'latin1').replace(/\tTITLE\t\t=\t1/, '\tTITLE\t\t=\t0');
  assert.ok(/\tTITLE\t\t=\t0/.test(config));
  fs.writeFileSync(path.join(folder, 'MERIDOKA.CFG'), config, 'latin1');
  // The pictures the scripted machine shows for the imported ranking: its title with the
  // default data set, its table with the player's configuration.
  const withDefault = h.headless([], 'wait 1 shot title.png wait 600 x', { 'meridoka.scr': rows });
  const title = h.readPng(path.join(withDefault.folder, 'title.png'));
  const withOwn = h.headless([], 'shot table.png x', { 'meridoka.scr': rows, 'meridoka.cfg': config });
  const table = h.readPng(path.join(withOwn.folder, 'table.png'));
  fs.rmSync(withDefault.folder, { recursive: true, force: true });
  fs.rmSync(withOwn.folder, { recursive: true, force: true });
  assert.notDeepStrictEqual(h.differingRows(title, table), []);

  const server = await h.serve(h.PAGE_DIR);
  const browser = await h.launch();
  try {
    const page = await h.openGame(browser, server.url);
    await h.waitFor('the score file question', () => h.screenText(page).then((t) => /create\?/.test(t)));
    await chooseFiles(page, '#import', [path.join(folder, 'meridoka.scr')]);
    await restarted(page);
    // No question now: the imported ranking is the page's.
    await h.waitForKeyWait(page);
    const scorePath = await page.evaluate(() => Module.UTF8ToString(Module._meridoka_web_score_path()));
    assert.strictEqual(await h.readPageFile(page, scorePath), rows);
    assert.deepStrictEqual(h.differingRows(await screenshot(page), title), [], 'the title');
    const before = h.downloadsSoFar(page);
    await page.click('#menu-button');
    await page.click('[data-do="export"]');
    const exported = await h.download(page, /^meridoka\.scr$/, before);
    assert.strictEqual(fs.readFileSync(exported, 'latin1'), rows);

    await chooseFiles(page, '#dataset-files', [path.join(folder, 'MERIDOKA.CFG')]);
    await restarted(page);
    await h.waitForKeyWait(page);
    assert.deepStrictEqual(h.differingRows(await screenshot(page), table), [], 'the table of the player\'s data set');

    await page.click('#menu-button');
    await page.click('[data-do="default-data"]');
    await restarted(page);
    await h.waitForKeyWait(page);
    assert.deepStrictEqual(h.differingRows(await screenshot(page), title), [], 'the title of the default data set again');
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

// The command line a recording was made with.
function recordedArguments(text) {
  return text.split('\n').filter((line) => line.startsWith('# argument: '))
    .map((line) => line.slice('# argument: '.length)
      .replace(/%([0-9A-F]{2})/g, (_, hex) => String.fromCharCode(parseInt(hex, 16))));
}

// The keys of a recording's timeline, in order.
function recordedKeys(text) {
  return text.split('\n').filter((line) => /^wait \d+ /.test(line))
    .flatMap((line) => line.split(' ').slice(2));
}

test('F8 in play downloads the recording so far and play goes on; the recording plays back from a chosen file to the same picture', async () => {
  const server = await h.serve(h.PAGE_DIR);
  const browser = await h.launch();
  try {
    const page = await h.openGame(browser, `${server.url}?args=${encodeURIComponent('/TITLE=0 /SP=20000')}`);
    await h.waitFor('the score file question', () => h.screenText(page).then((t) => /create\?/.test(t)));
    await page.keyboard.press('KeyY');
    await h.waitForKeyWait(page);
    await page.keyboard.press('Space');
    await h.waitFor('the game to start', async () => (await h.bodyState(page, 'waiting')) === '0');
    for (const key of ['Numpad4', 'Numpad5', 'Numpad2', 'ArrowRight', 'ArrowUp']) {
      await page.keyboard.press(key);
      await new Promise((resolve) => setTimeout(resolve, 150));
    }
    let before = h.downloadsSoFar(page);
    await page.keyboard.press('F8');
    const first = fs.readFileSync(await h.download(page, /^meridoka-.*\.replay$/, before), 'latin1');
    assert.ok(first.startsWith('# meridoka 1.56 recording'), first.slice(0, 80));
    assert.match(first, /\sKP5\n/);

    // Play goes on: the picture keeps changing, the keys after F8 reach the game, and a second
    // F8 saves them too.
    const frames = Number(await h.bodyState(page, 'frames'));
    for (const key of ['Numpad6', 'Numpad6', 'Numpad5']) {
      await page.keyboard.press(key);
      await new Promise((resolve) => setTimeout(resolve, 150));
    }
    await h.waitFor('new pictures after F8', async () => Number(await h.bodyState(page, 'frames')) > frames + 2);
    before = h.downloadsSoFar(page);
    await page.keyboard.press('F8');
    const saved = await h.download(page, /^meridoka-.*\.replay$/, before);
    const text = fs.readFileSync(saved, 'latin1');
    assert.deepStrictEqual(recordedKeys(text), [...recordedKeys(first), 'KP6', 'KP6', 'KP5']);
    assert.deepStrictEqual(page.meridokaErrors, []);

    const reference = h.headless(recordedArguments(text), `${text}\nshot final.png\n`);
    assert.strictEqual(reference.status, 255, reference.stderr);
    const expected = h.readPng(path.join(reference.folder, 'final.png'));
    fs.rmSync(reference.folder, { recursive: true, force: true });

    await chooseFiles(page, '#replay', [saved]);
    await restarted(page);
    await h.waitFor('the end of the recording', async () => (await h.bodyState(page, 'note')) === 'REPLAY (end)');
    assert.deepStrictEqual(h.differingRows(await screenshot(page), expected), [],
      'rows of the replay\'s last picture that differ from the scripted machine\'s');
  } finally {
    await browser.close();
    server.close();
  }
});

// The page's callbacks call into the game while it sleeps, here while it sleeps in a file
// write of its own (F8's recording waits for the browser's storage): a screenshot, a key and
// a score file chosen come at that moment, three times over. The page survives each, offers
// both downloads, and starts again with the chosen ranking.
test('a download, a key and a file chosen at the same moment, repeated, leave the page whole', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'meridoka-files-'));
  let rows = scoreLine(1230, 'SAMETIME', '89/01/01', '12:30:00');
  for (let i = 0; i < 9; i++) rows += '000000 ------------ 00/00/00 00:00:00\r\n';
  fs.writeFileSync(path.join(folder, 'meridoka.scr'), rows, 'latin1');
  const server = await h.serve(h.PAGE_DIR);
  const browser = await h.launch();
  try {
    const page = await h.openGame(browser, `${server.url}?args=${encodeURIComponent('/TITLE=0')}`);
    await h.waitFor('the score file question', () => h.screenText(page).then((t) => /create\?/.test(t)));
    await page.keyboard.press('KeyY');
    const input = await page.$('#import');
    for (let round = 0; round < 3; round++) {
      await h.waitForKeyWait(page);
      await page.keyboard.press('Space');
      await h.waitFor('the game to start', async () => (await h.bodyState(page, 'waiting')) === '0');
      const before = h.downloadsSoFar(page);
      const restart = page.waitForNavigation({ timeout: h.WAIT_MS });
      await page.keyboard.press('F8');
      await Promise.all([page.keyboard.press('F12'), page.keyboard.press('Numpad4'),
        (round === 0 ? input : await page.$('#import')).uploadFile(path.join(folder, 'meridoka.scr'))]);
      await h.download(page, /^meridoka-.*\.replay$/, before);
      await h.download(page, /^meridoka-.*\.png$/, before);
      await restart;
      await h.waitFor('the first picture', async () => Number(await h.bodyState(page, 'frames')) > 0);
      assert.deepStrictEqual(page.meridokaErrors, [], `round ${round + 1}`);
    }
    await h.waitForKeyWait(page);
    const scorePath = await page.evaluate(() => Module.UTF8ToString(Module._meridoka_web_score_path()));
    assert.strictEqual(await h.readPageFile(page, scorePath), rows);
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
