// A game played with thumbs on a phone's screen, held upright and then turned on its side, the
// safe-area insets of a phone with a notch in place: in every phase every button is on the
// screen inside the insets and none covers the picture, which upright is as wide as the screen.
// The first start's question shows Y and N alone, a tap on the picture is the key the table
// waits for, the touch buttons play, the on-screen keyboard types the name, and the ranking
// has it. MERIDOKA_PHONE_SHOTS=DIR keeps a screenshot of each phase there.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const test = require('node:test');
const h = require('./harness');

const ARGS = '/TITLE=0 /SP=1 /CB=4';
const UPRIGHT = { width: 390, height: 844, insets: { top: 47, bottom: 34, left: 0, right: 0 } };
const ON_ITS_SIDE = { width: 844, height: 390, insets: { top: 0, bottom: 21, left: 47, right: 47 } };

async function tap(page, selector) {
  const button = await page.waitForSelector(selector, { visible: true });
  await button.tap();
}

async function hold(page, phone) {
  await page.setViewport({ width: phone.width, height: phone.height, deviceScaleFactor: 3,
    isMobile: true, hasTouch: true });
  await page.meridokaSession.send('Emulation.setSafeAreaInsetsOverride', { insets: phone.insets });
}

// What is on the screen: the picture's and every shown button's place, in CSS pixels.
function places(page) {
  return page.evaluate(() => {
    const box = (element) => {
      const r = element.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
    };
    const buttons = Array.from(document.querySelectorAll('#touch button, #keyboard button, #menu-button'))
      .filter((button) => button.getClientRects().length > 0 && getComputedStyle(button).visibility !== 'hidden')
      .map((button) => ({ name: button.dataset.key || button.dataset.type || button.id, ...box(button) }));
    return { picture: box(document.getElementById('picture')), buttons,
      viewport: { width: window.innerWidth, height: window.innerHeight } };
  });
}

async function checkLayout(page, phone, phase, wanted) {
  const settled = async () => {
    const first = JSON.stringify(await places(page));
    await new Promise((resolve) => setTimeout(resolve, 100));
    return first === JSON.stringify(await places(page)) ? JSON.parse(first) : null;
  };
  const seen = await h.waitFor(`${phase}: the layout to settle`, settled);
  const { picture, buttons, viewport } = seen;
  const inset = phone.insets;
  const shown = buttons.map((button) => button.name);
  for (const name of wanted) assert.ok(shown.includes(name), `${phase}: ${name} is shown (${shown})`);
  for (const button of buttons) {
    assert.ok(button.left >= inset.left - 0.5 && button.top >= inset.top - 0.5 &&
      button.right <= viewport.width - inset.right + 0.5 && button.bottom <= viewport.height - inset.bottom + 0.5,
    `${phase}: ${button.name} inside the screen's safe area: ${JSON.stringify(button)}`);
    const apart = button.right <= picture.left || button.left >= picture.right ||
      button.bottom <= picture.top || button.top >= picture.bottom;
    assert.ok(apart, `${phase}: ${button.name} off the picture: ${JSON.stringify(button)} ${JSON.stringify(picture)}`);
    assert.ok(button.height >= 40, `${phase}: ${button.name} large enough for a thumb`);
  }
  assert.ok(picture.top >= inset.top - 0.5 && picture.left >= inset.left - 0.5 &&
    picture.right <= viewport.width - inset.right + 0.5 && picture.bottom <= viewport.height - inset.bottom + 0.5,
  `${phase}: the picture inside the safe area: ${JSON.stringify(picture)}`);
  if (phone.height > phone.width) {
    assert.ok(picture.width >= 0.95 * viewport.width, `${phase}: upright, the picture is ${picture.width} wide`);
  } else if (!shown.includes('65')) {
    // On its side (outside the name entry), as high as the screen allows.
    assert.ok(picture.height >= 0.95 * (viewport.height - inset.top - inset.bottom),
      `${phase}: on its side, the picture is ${picture.height} high`);
  }
  if (process.env.MERIDOKA_PHONE_SHOTS) {
    await page.screenshot({ path: path.join(process.env.MERIDOKA_PHONE_SHOTS, `${phase.replace(/\W+/g, '-')}.png`) });
  }
  return seen;
}

test('a game played with thumbs, upright and on its side', async () => {
  if (process.env.MERIDOKA_PHONE_SHOTS) fs.mkdirSync(process.env.MERIDOKA_PHONE_SHOTS, { recursive: true });
  const server = await h.serve(h.PAGE_DIR);
  const browser = await h.launch();
  try {
    const page = await browser.newPage();
    page.meridokaSession = await page.createCDPSession();
    await hold(page, UPRIGHT);
    await page.goto(`${server.url}?args=${encodeURIComponent(ARGS)}`);
    await h.waitFor('the first picture', async () => Number(await h.bodyState(page, 'frames')) > 0);
    assert.ok(await page.$eval('#touch', (touch) => !touch.hidden), 'the touch buttons show on a touch screen');

    await h.waitFor('the score file question', () => h.screenText(page).then((t) => /create\?/.test(t)));
    await h.waitForKeyWait(page);
    const question = await checkLayout(page, UPRIGHT, 'upright question', ['yes', 'no']);
    assert.deepStrictEqual(question.buttons.filter((b) => b.name !== 'menu-button').map((b) => b.name).sort(),
      ['no', 'yes'], 'at the question only Y and N');
    await hold(page, ON_ITS_SIDE);
    await checkLayout(page, ON_ITS_SIDE, 'on its side question', ['yes', 'no']);
    await hold(page, UPRIGHT);
    await h.nextKeyWait(page, () => tap(page, 'button[data-key="yes"]'));
    await checkLayout(page, UPRIGHT, 'upright table', ['left', 'right', 'turn', 'down', 'drop', 'pause', 'yes', 'no']);
    // A tap on the picture is the key the table waits for.
    await page.touchscreen.tap(195, 150);
    await h.waitFor('the game to start', async () => (await h.bodyState(page, 'waiting')) === '0');
    await checkLayout(page, UPRIGHT, 'upright play', ['left', 'right', 'turn', 'down', 'drop', 'pause']);
    for (const key of ['left', 'turn', 'drop']) await tap(page, `button[data-key="${key}"]`);
    await hold(page, ON_ITS_SIDE);
    await checkLayout(page, ON_ITS_SIDE, 'on its side play', ['left', 'right', 'turn', 'down', 'drop', 'pause']);
    for (const key of ['right', 'right', 'down', 'drop']) await tap(page, `button[data-key="${key}"]`);
    await h.waitForKeyWait(page, 240000);
    await tap(page, 'button[data-key="drop"]');
    await h.waitFor('the name entry', async () => (await h.bodyState(page, 'nameEntry')) === '1');
    await checkLayout(page, ON_ITS_SIDE, 'on its side name entry', ['65', '8', '13']);
    await hold(page, UPRIGHT);
    await checkLayout(page, UPRIGHT, 'upright name entry', ['65', '8', '13']);
    for (const key of ['T', 'O', 'U', 'BS', 'C', 'H', 'RET']) await tap(page, `#keyboard button[data-type="${key === 'BS' ? 8 : key === 'RET' ? 13 : key.charCodeAt(0)}"]`);
    await h.waitFor('the end of the name entry', async () => (await h.bodyState(page, 'nameEntry')) === '0');
    assert.ok(await page.$eval('#keyboard', (keyboard) => keyboard.hidden), 'the keyboard goes with the name entry');
    await h.waitForKeyWait(page);
    const scorePath = await page.evaluate(() => Module.UTF8ToString(Module._meridoka_web_score_path()));
    const first = (await h.readPageFile(page, scorePath)).split('\r\n')[0];
    assert.match(first, /^\d{5}0 TOCH {8} /);
    await checkLayout(page, UPRIGHT, 'upright retry', ['yes', 'no']);
    await tap(page, 'button[data-key="no"]');
    await h.waitFor('the farewell', async () => (await h.bodyState(page, 'exited')) === '0');
  } finally {
    await browser.close();
    server.close();
  }
});
