// The page's manners: the picture in the scale modes of F10, keys held when the page got the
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

test('F10 cycles the picture through whole, fit and 4:3 scaling', async () => {
  const server = await h.serve(h.PAGE_DIR);
  const browser = await h.launch();
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1000, height: 700, deviceScaleFactor: 1 });
    await page.goto(`${server.url}?args=${encodeURIComponent('/TITLE=0')}`);
    await h.waitFor('the first picture', async () => Number(await h.bodyState(page, 'frames')) > 0);
    // 1000 x 700 takes the picture once whole; as large as fits at 16:10; as large at 4:3.
    const boxes = [];
    for (let i = 0; i < 4; i++) {
      await h.waitFor('the picture placed', async () => (await pictureBox(page))[0] > 0);
      boxes.push(await pictureBox(page));
      await page.keyboard.press('F10');
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.deepStrictEqual(boxes, [[640, 400], [1000, 625], [933, 700], [640, 400]]);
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
