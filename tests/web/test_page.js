// The page's manners: the picture of a first start and in the scale modes of F10, keys held when the page got the
// keyboard are no presses, the game's keys never scroll the page while the browser keeps its
// own shortcuts.
'use strict';

const assert = require('assert');
const test = require('node:test');
const h = require('./harness');

async function pictureBox(page) {
  return page.evaluate(() => {
    const box = document.getElementById('picture').getBoundingClientRect();
    return [Math.round(box.width), Math.round(box.height)];
  });
}

// The picture's box once the page has placed it in the mode its menu names (drawn at the
// next animation frame at the latest).
async function placedPicture(page, mode) {
  await h.waitFor(`the scale mode ${mode}`, async () => page.evaluate((want) =>
    document.getElementById('scale-name').textContent === want, mode));
  await page.evaluate(() => new Promise((resolve) => window.requestAnimationFrame(() => resolve())));
  return pictureBox(page);
}

test('a first start fills the page as the window\'s first start does', async () => {
  const server = await h.serve(h.PAGE_DIR);
  const browser = await h.launch();
  try {
    // Integer unless its whole factor leaves more than a fifth of the fit's height unused.
    const cases = [
      { page: [1000, 700], mode: 'fit', box: [1000, 625] },     // 1x would leave 225 of 625
      { page: [1300, 820], mode: 'integer', box: [1280, 800] },  // 2x fills 800 of 812
      { page: [1200, 900], mode: 'fit', box: [1200, 750] },     // 1x: 400 of 750
    ];
    for (const c of cases) {
      const page = await browser.newPage();
      await page.setViewport({ width: c.page[0], height: c.page[1], deviceScaleFactor: 1 });
      await page.goto(`${server.url}?args=${encodeURIComponent('/TITLE=0')}`);
      await h.waitFor('the first picture', async () => Number(await h.bodyState(page, 'frames')) > 0);
      assert.deepStrictEqual(await placedPicture(page, c.mode), c.box, `a ${c.page.join(' x ')} page`);
      await page.close();
    }
  } finally {
    await browser.close();
    server.close();
  }
});

test('F10 cycles the picture through whole, fit and 4:3 scaling, and the choice is kept', async () => {
  const server = await h.serve(h.PAGE_DIR);
  const browser = await h.launch();
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1000, height: 700, deviceScaleFactor: 1 });
    const url = `${server.url}?args=${encodeURIComponent('/TITLE=0')}`;
    await page.goto(url);
    await h.waitFor('the first picture', async () => Number(await h.bodyState(page, 'frames')) > 0);
    // 1000 x 700 starts at the fit (16:10); then as large at 4:3; once whole; the fit again.
    const boxes = [await placedPicture(page, 'fit')];
    for (const mode of ['4:3', 'integer']) {
      await page.keyboard.press('F10');
      boxes.push(await placedPicture(page, mode));
    }
    assert.deepStrictEqual(boxes, [[1000, 625], [933, 700], [640, 400]]);
    // A mode the player chose stays chosen: a reload keeps the whole factor.
    await page.reload();
    await h.waitFor('the first picture again', async () => Number(await h.bodyState(page, 'frames')) > 0);
    assert.deepStrictEqual(await placedPicture(page, 'integer'), [640, 400]);
  } finally {
    await browser.close();
    server.close();
  }
});

test('a key held from before is no press; the game\'s keys are kept from the browser, its shortcuts not', async () => {
  const server = await h.serve(h.PAGE_DIR);
  const browser = await h.launch();
  try {
    const page = await h.openGame(browser, `${server.url}?args=${encodeURIComponent('/TITLE=0')}`);
    await page.evaluate(() => {
      window.prevented = {};
      window.addEventListener('keydown', (event) => { window.prevented[event.code] = event.defaultPrevented; });
    });
    await h.waitFor('the score file question', () => h.screenText(page).then((t) => /create\?/.test(t)));
    const session = await page.createCDPSession();
    // Only the repeats of a key held down since before the page had the keyboard arrive.
    for (let i = 0; i < 3; i++) {
      await session.send('Input.dispatchKeyEvent', { type: 'keyDown', key: 'y', code: 'KeyY', text: 'y',
        windowsVirtualKeyCode: 89, autoRepeat: true });
    }
    await session.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'y', code: 'KeyY', windowsVirtualKeyCode: 89 });
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.match(await h.screenText(page), /create\?\(y\/n\):/);
    assert.strictEqual(await h.bodyState(page, 'waiting'), '1');
    // Pressed now, it answers.
    await page.keyboard.press('KeyY');
    await h.waitFor('the table', () => h.screenText(page).then((t) => !/create\?/.test(t)));

    for (const key of ['ArrowDown', 'Space', 'Numpad2', 'F12']) await page.keyboard.press(key);
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyL');
    await page.keyboard.up('Control');
    const prevented = await page.evaluate(() => window.prevented);
    assert.deepStrictEqual(
      { ArrowDown: prevented.ArrowDown, Space: prevented.Space, Numpad2: prevented.Numpad2, F12: prevented.F12, KeyL: prevented.KeyL },
      { ArrowDown: true, Space: true, Numpad2: true, F12: true, KeyL: false });
  } finally {
    await browser.close();
    server.close();
  }
});

test('a hidden page stands still and goes on when it is shown again', async () => {
  const server = await h.serve(h.PAGE_DIR);
  // The browser's own slowing of hidden pages is off: what stands still, the page stops itself.
  const browser = await h.launch(['--disable-background-timer-throttling', '--disable-renderer-backgrounding',
    '--disable-backgrounding-occluded-windows']);
  try {
    // Blocks fall at every poll: the picture changes all the time while the game runs.
    const page = await h.openGame(browser, `${server.url}?args=${encodeURIComponent('/TITLE=0 /SP=1')}`);
    await h.waitFor('the score file question', () => h.screenText(page).then((t) => /create\?\(y\/n\)/.test(t)));
    await page.keyboard.press('KeyY');
    await h.waitForKeyWait(page);
    await page.keyboard.press('Space');
    await h.waitFor('the game to start', async () => (await h.bodyState(page, 'waiting')) === '0');
    const frames = async () => Number(await h.bodyState(page, 'frames'));
    const running = await frames();
    await h.waitFor('the picture changing in play', async () => (await frames()) > running + 5);

    // Another tab in front hides the game's page.
    const other = await browser.newPage();
    await other.bringToFront();
    await h.waitFor('the page hidden', async () => (await page.evaluate(() => document.visibilityState)) === 'hidden');
    // Nothing can be waited for when nothing happens: a stretch in which the running game
    // showed many pictures (blocks fall at every poll) shows none.
    await new Promise((resolve) => setTimeout(resolve, 300));
    const hidden = await frames();
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.strictEqual(await frames(), hidden, 'pictures shown while the page was hidden');

    await page.bringToFront();
    await h.waitFor('the game going on', async () => (await frames()) > hidden + 5);
  } finally {
    await browser.close();
    server.close();
  }
});

test('a fault the game cannot come back from says so, and its Reload button starts the game again', async () => {
  const server = await h.serve(h.PAGE_DIR);
  const browser = await h.launch();
  try {
    const page = await browser.newPage();
    await page.goto(`${server.url}?args=${encodeURIComponent('/TITLE=0')}`);
    await h.waitFor('the first picture', async () => Number(await h.bodyState(page, 'frames')) > 0);
    // A trap of the game's WebAssembly as a callback of the page would meet it (thrown from a
    // script of the page's own origin: an error of the test's own scripts reaches the page
    // without its details).
    const throwInPage = (error) => page.evaluate((text) => {
      const script = document.createElement('script');
      script.textContent = `setTimeout(() => { document.body.dataset.thrown = (Number(document.body.dataset.thrown || 0) + 1).toString(); throw ${text}; })`;
      document.body.appendChild(script);
    }, error);
    await throwInPage("new WebAssembly.RuntimeError('memory access out of bounds')");
    await h.waitFor('the fault told', async () => (await h.bodyState(page, 'failed')) === '1');
    const told = await page.$eval('#failure', (panel) => panel.textContent);
    assert.match(told, /memory access out of bounds/);
    await Promise.all([page.waitForNavigation({ timeout: h.WAIT_MS }), page.click('#failure button')]);
    await h.waitFor('the first picture after the reload', async () => Number(await h.bodyState(page, 'frames')) > 0);
    assert.strictEqual(await page.$('#failure'), null);
    // Any other error of a script is no fault of the game's: the page plays on.
    await throwInPage("new TypeError('not the game')");
    await h.waitFor('the other error thrown', async () => (await h.bodyState(page, 'thrown')) === '1');
    const frames = Number(await h.bodyState(page, 'frames'));
    await page.keyboard.press('Space');
    await h.waitFor('the game going on', async () => Number(await h.bodyState(page, 'frames')) > frames);
    assert.strictEqual(await page.$('#failure'), null);
  } finally {
    await browser.close();
    server.close();
  }
});
