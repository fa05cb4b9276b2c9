// Every host key in every phase of a run (the text phase's question, the title, the table,
// play, the pause, the name entry, the table after it) does what it does and leaves the page
// playing: each phase goes on with the game's own keys afterwards, and the game plays to the
// ranking with the name typed around the host keys.
'use strict';

const assert = require('assert');
const test = require('node:test');
const h = require('./harness');

// The title shown; blocks fall at once and small groups clear, so a game ends by itself and
// scores.
const ARGS = '/TITLE=1 /SP=1 /CB=4';

test('every host key in every phase leaves the page playing', async () => {
  const server = await h.serve(h.PAGE_DIR);
  const browser = await h.launch();
  const errors = [];
  try {
    const page = await h.openGame(browser, `${server.url}?args=${encodeURIComponent(ARGS)}`);
    page.on('pageerror', (error) => errors.push(error.message));
    const hostKeys = await page.evaluate(() => JSON.parse(Module.UTF8ToString(Module._meridoka_web_host_keys())));
    assert.deepStrictEqual(hostKeys.map((key) => key.action).sort(),
      ['fullscreen', 'fullscreen', 'ghost', 'mute', 'recording', 'scale', 'screenshot']);

    const frames = async () => Number(await h.bodyState(page, 'frames'));
    // Presses every host key (each one that toggles as often as it takes to come back) and
    // checks what each did: a screenshot and a recording downloaded, the sound and the scale
    // mode as they were, the page still answering.
    async function pressEveryHostKey(phase) {
      for (const key of hostKeys) {
        const before = h.downloadsSoFar(page);
        const scale = await page.$eval('#scale-name', (name) => name.textContent);
        const times = { scale: 3, mute: 2, fullscreen: 2 }[key.action] || 1;
        for (let i = 0; i < times; i++) {
          if (key.modifiers & 4) await page.keyboard.down('Alt');
          await page.keyboard.press(key.code);
          if (key.modifiers & 4) await page.keyboard.up('Alt');
        }
        if (key.action === 'screenshot') await h.download(page, /^meridoka-.*\.png$/, before);
        if (key.action === 'recording') await h.download(page, /^meridoka-.*\.replay$/, before);
        if (key.action === 'fullscreen') {
          await h.waitFor(`${phase}: out of full screen again`, () =>
            page.evaluate(() => document.fullscreenElement === null));
        }
        if (key.action === 'mute') {
          await h.waitFor(`${phase}: the sound on again`, async () =>
            (await page.$eval('#mute-name', (name) => name.textContent)) === 'on');
        }
        assert.strictEqual(await page.$eval('#scale-name', (name) => name.textContent), scale,
          `${phase}: ${key.name} three times comes back to the scale mode`);
        // The page answers: a redraw it asks for is shown.
        const shown = await frames();
        await page.evaluate(() => { Module._meridoka_web_redraw(); Module.wake && Module.wake(); });
        await h.waitFor(`${phase}: a frame after ${key.name}`, async () => (await frames()) > shown);
        assert.deepStrictEqual(errors, [], `${phase}: no error after ${key.name}`);
      }
    }
    const screen = (pattern) => h.waitFor(`the screen to show ${pattern}`,
      () => h.screenText(page).then((text) => pattern.test(text)));

    await screen(/create\?\(y\/n\)/);
    await pressEveryHostKey('the text phase');
    await h.nextKeyWait(page, () => page.keyboard.press('KeyY'));
    await pressEveryHostKey('the title');
    await h.nextKeyWait(page, () => page.keyboard.press('Space'));
    await pressEveryHostKey('the table');
    await page.keyboard.press('Space');
    await h.waitFor('the game to start', async () => (await h.bodyState(page, 'waiting')) === '0');
    await pressEveryHostKey('play');
    assert.strictEqual(await h.bodyState(page, 'waiting'), '0', 'the game still runs');
    // Blocks land at once here, and a key pressed while one lands is drained: ESC is pressed
    // again until the pause has it.
    for (let tries = 0; ; tries++) {
      assert.ok(tries < 20, 'the game pauses at ESC');
      await page.keyboard.press('Escape');
      const end = Date.now() + h.bound(1000);
      while (Date.now() < end && (await h.bodyState(page, 'waiting')) !== '1') {
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      if ((await h.bodyState(page, 'waiting')) === '1') break;
    }
    await pressEveryHostKey('the pause');
    await page.keyboard.press('Space');
    await h.waitFor('the end of the pause', async () => (await h.bodyState(page, 'waiting')) === '0');
    // The game runs by itself to its end, which waits for a key.
    await h.waitForKeyWait(page, 240000);
    if ((await h.bodyState(page, 'nameEntry')) !== '1') await page.keyboard.press('Space');
    await h.waitFor('the name entry', async () => (await h.bodyState(page, 'nameEntry')) === '1');
    await page.keyboard.press('KeyK');
    await pressEveryHostKey('the name entry');
    for (const key of ['KeyE', 'KeyY', 'Enter']) await page.keyboard.press(key);
    await h.waitFor('the end of the name entry', async () => (await h.bodyState(page, 'nameEntry')) === '0');
    await h.waitForKeyWait(page);
    await pressEveryHostKey('the table after the game');
    const scorePath = await page.evaluate(() => Module.UTF8ToString(Module._meridoka_web_score_path()));
    assert.match((await h.readPageFile(page, scorePath)).split('\r\n')[0], /^\d{5}0 KEY {9} /,
      'the name typed around the host keys is ranked as typed');
    // Plays on: a second game.
    await page.keyboard.press('KeyY');
    await h.waitFor('the second game', async () => (await h.bodyState(page, 'waiting')) === '0');
    await page.keyboard.press('Space');
    assert.deepStrictEqual(errors, []);
  } finally {
    await browser.close();
    server.close();
  }
});
