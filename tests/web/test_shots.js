// The same keys give the same pixels: a script played back in the page (as a recording) shows,
// in F12's PNG, exactly the scripted machine's `shot` of it at the title, in play and at the
// table. And a recording made in the window plays back in the page to the window's last
// picture, as the scripted machine plays it.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const test = require('node:test');
const h = require('./harness');

const FIXTURES = path.join(__dirname, 'fixtures');

// A recording's head, as the game writes it (no ranking to start from).
function recording(args, script) {
  return ['# meridoka 1.56 recording: a meridoka-headless script', '# recorded: 2024-03-04 05:06:07',
    ...args.map((arg) => `# argument: ${arg}`), '# settings: ', '# result: none',
    '# ranking-file: meridoka.scr', '# ranking: none', script].join('\n');
}

// The command line a recording was made with.
function recordedArguments(text) {
  return text.split('\n').filter((line) => line.startsWith('# argument: '))
    .map((line) => line.slice('# argument: '.length)
      .replace(/%([0-9A-F]{2})/g, (_, hex) => String.fromCharCode(parseInt(hex, 16))));
}

// Presses F12 until the page's screenshot is the expected picture (the replay moves on by
// itself); returns the rows that differed in the last try.
async function screenshotUntil(page, expected, what) {
  let differing = ['none taken'];
  const end = Date.now() + h.bound(40000);
  while (Date.now() < end) {
    const before = h.downloadsSoFar(page);
    await page.keyboard.press('F12');
    const shot = await h.download(page, /^meridoka-.*\.png$/, before);
    differing = h.differingRows(h.readPng(shot), expected);
    fs.rmSync(shot);
    if (differing.length === 0) return differing;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.deepStrictEqual(differing, [], `rows of the page's ${what} that differ from the scripted machine's`);
  return differing;
}

const CASE = path.join(fs.mkdtempSync(path.join(require('os').tmpdir(), 'meridoka-case-')), 'case.replay');

async function withPage(url, body) {
  const server = await h.serve(h.PAGE_DIR, { '/fixtures/case.replay': CASE,
    '/fixtures/window.replay': path.join(FIXTURES, 'window.replay') });
  const browser = await h.launch();
  try {
    const page = await h.openGame(browser, server.url + url);
    await body(page);
  } finally {
    await browser.close();
    server.close();
  }
}

test('the title, the table and a game in play are the scripted machine\'s pictures', async () => {
  // Blocks fall a row a minute: between the keys the picture stands still.
  const args = ['/SP=20000'];
  const keys = ['clock 2024-03-04 05:06:07', 'y', 'wait 1 @title', 'wait 600 x', 'wait 1 @table', 'wait 600 x',
    'wait 30 KP4 wait 30 KP4 wait 30 KP5 wait 30 KP2 wait 30 KP6 wait 30 KP5', 'wait 5 @play', 'wait 900 Q'].join('\n');
  const reference = h.headless(args, keys.replace(/@(\w+)/g, 'shot $1.png'));
  const expected = {};
  for (const name of ['title', 'table', 'play']) expected[name] = h.readPng(path.join(reference.folder, `${name}.png`));
  fs.rmSync(reference.folder, { recursive: true, force: true });
  fs.writeFileSync(CASE, recording(args, keys.replace(/ ?@\w+/g, '')));

  await withPage('?replay=fixtures/case.replay', async (page) => {
    await screenshotUntil(page, expected.title, 'title');
    await screenshotUntil(page, expected.table, 'table');
    await screenshotUntil(page, expected.play, 'game in play');
  });
});

test('a recording made in the window ends in the page on the scripted machine\'s picture', async () => {
  const text = fs.readFileSync(path.join(FIXTURES, 'window.replay'), 'latin1');
  const reference = h.headless(recordedArguments(text), `${text}\nshot final.png\n`);
  assert.strictEqual(reference.status, 255, reference.stderr);
  const expected = h.readPng(path.join(reference.folder, 'final.png'));
  fs.rmSync(reference.folder, { recursive: true, force: true });

  await withPage('?replay=fixtures/window.replay', async (page) => {
    await h.waitFor('the end of the recording', async () => (await h.bodyState(page, 'note')) === 'REPLAY (end)', 120000);
    const before = h.downloadsSoFar(page);
    await page.keyboard.press('F12');
    const shot = h.readPng(await h.download(page, /^meridoka-.*\.png$/, before));
    assert.deepStrictEqual(h.differingRows(shot, expected), [],
      'rows of the page\'s last picture that differ from the scripted machine\'s');
  });
});

test.after(() => fs.rmSync(path.dirname(CASE), { recursive: true, force: true }));

test('the help pages of /? show in the page as on the scripted machine, in text and in pixels', async () => {
  const reference = h.headless(['/?'], 'shot help1.png text help1.txt a shot help2.png text help2.txt b');
  const pages = [1, 2].map((n) => ({
    picture: h.readPng(path.join(reference.folder, `help${n}.png`)),
    text: fs.readFileSync(path.join(reference.folder, `help${n}.txt`), 'utf8'),
  }));
  fs.rmSync(reference.folder, { recursive: true, force: true });
  assert.match(pages[1].text, /[\u3040-\u30ff\u4e00-\u9fff\uff61-\uff9f]/, 'the second page is in Japanese');

  await withPage(`?args=${encodeURIComponent('/?')}`, async (page) => {
    for (const [i, expected] of pages.entries()) {
      await h.waitFor(`help page ${i + 1}`, async () => (await h.bodyState(page, 'waiting')) === '1' &&
        (await h.screenText(page)) === expected.text);
      const before = h.downloadsSoFar(page);
      await page.keyboard.press('F12');
      const shot = h.readPng(await h.download(page, /^meridoka-.*\.png$/, before));
      assert.deepStrictEqual(h.differingRows(shot, expected.picture), [], `rows of help page ${i + 1} that differ`);
      await page.keyboard.press(i === 0 ? 'KeyA' : 'KeyB');
    }
  });
});
