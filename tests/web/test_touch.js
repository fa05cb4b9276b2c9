// A game played on a touch screen: the touch buttons answer, start and play it, the on-screen
// keyboard types the name, and the ranking has it.
'use strict';

const assert = require('assert');
const test = require('node:test');
const h = require('./harness');

const ARGS = '/TITLE=0 /SP=1 /CB=4';

async function tap(page, selector) {
  const button = await page.waitForSelector(selector, { visible: true });
  await button.tap();
}

test('the touch buttons and the on-screen keyboard play a game to the ranking', async () => {
  const server = await h.serve(h.PAGE_DIR);
  const browser = await h.launch();
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 412, height: 860, isMobile: true, hasTouch: true });
    await page.goto(`${server.url}?args=${encodeURIComponent(ARGS)}`);
    await h.waitFor('the first picture', async () => Number(await h.bodyState(page, 'frames')) > 0);
    assert.ok(await page.$eval('#touch', (touch) => !touch.hidden), 'the touch buttons show on a touch screen');
    // The picture and the buttons share the screen, held upright and turned on its side.
    const fits = () => page.evaluate(() => {
      const picture = document.getElementById('picture').getBoundingClientRect();
      const buttons = document.getElementById('touch').getBoundingClientRect();
      return picture.width > 0 && picture.right <= window.innerWidth && picture.bottom <= buttons.top &&
        buttons.bottom <= window.innerHeight && buttons.right <= window.innerWidth;
    });
    assert.ok(await fits(), 'portrait: the picture and the buttons share the screen');
    await page.setViewport({ width: 860, height: 412, isMobile: true, hasTouch: true });
    await h.waitFor('landscape: the picture and the buttons sharing the screen', fits);
    await page.setViewport({ width: 412, height: 860, isMobile: true, hasTouch: true });
    await h.waitFor('portrait again: the picture and the buttons sharing the screen', fits);

    await h.waitFor('the score file question', () => h.screenText(page).then((t) => /create\?/.test(t)));
    await tap(page, 'button[data-key="yes"]');
    await h.waitForKeyWait(page);
    await tap(page, 'button[data-key="return"]');
    await h.waitFor('the game to start', async () => (await h.bodyState(page, 'waiting')) === '0');
    for (const key of ['left', 'turn', 'drop', 'right', 'right', 'drop']) await tap(page, `button[data-key="${key}"]`);
    await h.waitForKeyWait(page, 240000);
    await tap(page, 'button[data-key="drop"]');
    await h.waitFor('the name entry', async () => (await h.bodyState(page, 'nameEntry')) === '1');
    for (const key of ['T', 'O', 'U', 'BS', 'C', 'H', 'RET']) await tap(page, `#keyboard button[data-type="${key === 'BS' ? 8 : key === 'RET' ? 13 : key.charCodeAt(0)}"]`);
    await h.waitFor('the end of the name entry', async () => (await h.bodyState(page, 'nameEntry')) === '0');
    assert.ok(await page.$eval('#keyboard', (keyboard) => keyboard.hidden), 'the keyboard goes with the name entry');
    await h.waitForKeyWait(page);
    const scorePath = await page.evaluate(() => Module.UTF8ToString(Module._meridoka_web_score_path()));
    const first = (await h.readPageFile(page, scorePath)).split('\r\n')[0];
    assert.match(first, /^\d{5}0 TOCH {8} /);
    await tap(page, 'button[data-key="no"]');
    await h.waitFor('the farewell', async () => (await h.bodyState(page, 'exited')) === '0');
  } finally {
    await browser.close();
    server.close();
  }
});
