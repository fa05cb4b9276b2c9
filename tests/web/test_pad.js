// A game played with a pad: a scripted Gamepad object (the standard mapping) answers, plays a
// game to its end and picks the name with the pad's name picker.
'use strict';

const assert = require('assert');
const test = require('node:test');
const h = require('./harness');

const ARGS = '/TITLE=0 /SP=1 /CB=4';
const A = 0, B = 1, START = 9, UP = 12, LEFT = 14;

// A pad the page finds through navigator.getGamepads(), its buttons held as the test says.
function installPad() {
  const held = new Set();
  const pad = {
    id: 'scripted pad', index: 0, connected: true, mapping: 'standard', timestamp: 0,
    axes: [0, 0, 0, 0],
    get buttons() {
      return Array.from({ length: 17 }, (_, i) => ({ pressed: held.has(i), touched: held.has(i), value: held.has(i) ? 1 : 0 }));
    },
  };
  // A tapped button is held for the one reading of the pads that sees it, and let go at the
  // next one.
  const taps = new Map();  // button: the reading that saw it held (0: none yet)
  let readings = 0;
  navigator.getGamepads = () => {
    readings++;
    for (const [button, seen] of taps) {
      if (seen === 0) {
        taps.set(button, readings);
      } else {
        held.delete(button);
        taps.delete(button);
      }
    }
    return [pad, null, null, null];
  };
  window.scriptedPad = {
    tap: (button) => {
      held.add(button);
      taps.set(button, 0);
    },
    tapDone: () => taps.size === 0,
    connect: () => {
      const event = new Event('gamepadconnected');
      event.gamepad = pad;
      window.dispatchEvent(event);
    },
  };
}

// A press: held until the page's reading of the pads has seen it, then let go, and seen let go.
async function press(page, button) {
  await page.evaluate((b) => window.scriptedPad.tap(b), button);
  await h.waitFor('the page to read the press', () => page.evaluate(() => window.scriptedPad.tapDone()));
}

test('a pad plays a game and picks the name', async () => {
  const server = await h.serve(h.PAGE_DIR);
  const browser = await h.launch();
  try {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(installPad);
    await page.goto(`${server.url}?pad=1&args=${encodeURIComponent(ARGS)}`);
    await h.waitFor('the first picture', async () => Number(await h.bodyState(page, 'frames')) > 0);
    await page.evaluate(() => window.scriptedPad.connect());
    await h.waitFor('the score file question', () => h.screenText(page).then((t) => /create\?/.test(t)));
    await press(page, A);  // A answers yes
    await h.waitForKeyWait(page);
    await press(page, A);
    await h.waitFor('the game to start', async () => (await h.bodyState(page, 'waiting')) === '0');
    for (const button of [LEFT, UP, B, LEFT]) await press(page, button);
    await h.waitForKeyWait(page, 240000);
    await press(page, A);
    await h.waitFor('the name entry', async () => (await h.bodyState(page, 'nameEntry')) === '1');
    // Up picks A, A takes it; up, up pick A then B in the next place, A takes it; Start ends.
    for (const button of [UP, A, UP, UP, A, START]) await press(page, button);
    await h.waitFor('the end of the name entry', async () => (await h.bodyState(page, 'nameEntry')) === '0');
    await h.waitForKeyWait(page);
    const scorePath = await page.evaluate(() => Module.UTF8ToString(Module._meridoka_web_score_path()));
    const first = (await h.readPageFile(page, scorePath)).split('\r\n')[0];
    assert.match(first, /^\d{5}0 AB {10} /);
    await press(page, B);  // B answers no
    await h.waitFor('the farewell', async () => (await h.bodyState(page, 'exited')) === '0');
  } finally {
    await browser.close();
    server.close();
  }
});
