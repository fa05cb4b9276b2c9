// The beeper in the page: the samples the audio worklet plays for an effect are, sample for
// sample, the host kit's voice for the same effect on the scripted machine.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const test = require('node:test');
const h = require('./harness');

const ARGS = '/TITLE=0 /SP=30000';

function fromFirstSound(samples) {
  const start = samples.findIndex((sample) => sample !== 0);
  return start < 0 ? [] : samples.slice(start);
}

// The samples the host kit's voice makes for the log's first effect (timed as the log says,
// or anew from the given step of the tick's cycle), from its first sound to its last.
function beeperSamples(log, step) {
  const out = `${log}.${step === undefined ? 'log' : step}.raw`;
  h.execFileSync(process.env.MERIDOKA_BEEPER_SAMPLES, [log, out, ...(step === undefined ? [] : [String(step)])]);
  const raw = fs.readFileSync(out);
  let samples = [];
  for (let i = 0; i < raw.length; i += 2) samples.push(raw.readInt16LE(i));
  samples = fromFirstSound(samples);
  // Once the voice has died away a host sends no more silence.
  while (samples.length && samples[samples.length - 1] === 0) samples.pop();
  return samples;
}

test('the drop sounds as the scripted machine\'s beeper', async () => {
  // The drop's tones as the scripted machine plays them. The tick's 20 ms cycle runs freely, so
  // in real time the drop may start at any of the cycle's four steps: one of the four timings
  // is the scripted machine's own.
  const reference = h.headless(ARGS.split(' '), 'beeps drop.log y CR wait 300 KP2 wait 300 Q');
  const log = path.join(reference.folder, 'drop.log');
  const own = beeperSamples(log);
  const timings = [0, 1, 2, 3].map((step) => beeperSamples(log, step));
  fs.rmSync(reference.folder, { recursive: true, force: true });
  const same = (a, b) => a.length === b.length && a.every((sample, i) => sample === b[i]);
  assert.ok(own.length > 4000, `the drop sounds for ${own.length} samples`);
  assert.ok(timings.some((samples) => same(samples, own)), 'no step of the cycle times the drop as the log does');

  const server = await h.serve(h.PAGE_DIR);
  const browser = await h.launch(['--autoplay-policy=no-user-gesture-required']);
  try {
    const page = await h.openGame(browser, `${server.url}?args=${encodeURIComponent(ARGS)}`);
    await h.waitFor('the score file question', () => h.screenText(page).then((t) => /create\?/.test(t)));
    await page.keyboard.press('KeyY');  // the first key starts the sound
    await h.waitForKeyWait(page);
    await h.waitFor('the sound to run', () => page.evaluate(() => document.body.dataset.sound === 'ready'));
    assert.ok(await page.evaluate(() => window.meridokaSound.capture()));
    await page.keyboard.press('Enter');
    await h.waitFor('the game to start', async () => (await h.bodyState(page, 'waiting')) === '0');
    await page.keyboard.press('Numpad2');
    // Taken once the worklet has played the whole drop: nothing more comes while it is silent.
    const shortest = Math.min(...timings.map((samples) => samples.length));
    let played = [];
    let before = -1;
    try {
      await h.waitFor('the drop to be played', async () => {
        await new Promise((resolve) => setTimeout(resolve, 250));
        played = fromFirstSound(await page.evaluate(() => window.meridokaSound.take().then(Array.from)));
        const still = played.length === before;
        before = played.length;
        return played.length >= shortest && still;
      }, 60000);
    } catch (error) {
      const state = await page.evaluate(() => window.meridokaSound.context && window.meridokaSound.context.state);
      throw new Error(`${error.message}: ${played.length} samples of at least ${shortest} kept, the audio ${state}`);
    }
    const matching = timings.findIndex((samples) => same(played.slice(0, samples.length), samples) &&
      played.slice(samples.length, samples.length + 480).every((sample) => sample === 0));
    assert.notStrictEqual(matching, -1,
      `the page's ${played.length} samples are the beeper's drop at none of the cycle's steps`);
  } finally {
    await browser.close();
    server.close();
  }
});
