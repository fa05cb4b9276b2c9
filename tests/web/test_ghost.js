// The ghost in the page: another game's recording replays beside the player's game in a worker,
// in step with it. Its pictures are the scripted machine's pictures of the same recording at the
// same polls since its game's start; it ends "finished" with the recorded score; it stands beside
// the picture on a desktop and above it on a phone upright, never over it, and a button or F7
// hides it. The player's recording with a ghost is the one without, and a ghost that cannot race
// is refused with its reason before the game starts, which then plays as ever; one that cannot
// keep up falls behind and says so.
'use strict';

const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const test = require('node:test');
const { spawnSync } = require('child_process');
const h = require('./harness');

const REFERENCE = process.env.MERIDOKA_GHOST_REFERENCE;
// Blocks fall at once and small groups clear: both games end by themselves. The player's blocks
// fall a little slower, so the ghost's game is over first.
const GHOST_ITEMS = ['/TITLE=0', '/SP=1', '/CB=4'];
const PLAYER_ARGS = '/TITLE=0 /SP=3 /CB=4';
const GHOST_SCRIPT = 'clock 2026-12-21 06:53:15 y CR wait 40 KP4 wait 9 KP4 wait 30 KP6 wait 200000 x a b c CR n';
// The page's clock stands at one second for these games, so that two of them deal the same blocks.
const FROZEN_CLOCK = Date.UTC(2027, 0, 4, 12, 0, 0);

// Runs the scripted machine's reference program in a folder with the default data set.
function reference(args, input = '') {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'meridoka-ghost-'));
  for (const name of fs.readdirSync(h.BIN_DIR)) {
    if (/^(meridoka|marked)\.[a-z0-9]+$/.test(name) && !name.endsWith('.scr')) {
      fs.copyFileSync(path.join(h.BIN_DIR, name), path.join(folder, name));
    }
  }
  fs.copyFileSync(REFERENCE, path.join(folder, 'ghost_reference'));
  const done = spawnSync(path.join(folder, 'ghost_reference'), args.map((a) => a.replace('@', folder)),
    { cwd: folder, input, env: { PATH: process.env.PATH, HOME: folder, TZ: 'UTC' } });
  assert.strictEqual(done.status, 0, done.stderr.toString());
  return folder;
}

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// What the ghost shows now, with the digest of its picture.
function ghostNow(page) {
  return page.evaluate(async () => {
    const worker = window.meridokaGhost.worker;
    if (!worker || !worker.shown) return null;
    const shown = Object.assign({}, worker.shown);
    if (worker.frame) {
      const digest = await crypto.subtle.digest('SHA-256', worker.frame);
      shown.frame = Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
    }
    return shown;
  });
}

// Where an element is on the page ({ left, top, right, bottom, width, height }).
function box(page, selector) {
  return page.$eval(selector, (element) => {
    const r = element.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  });
}

const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

// The game from the first start: yes to the score file, any key at the table.
async function startGame(page) {
  await h.waitFor('the score file question', () => h.screenText(page).then((t) => /create\?\(y\/n\)/.test(t)));
  await h.nextKeyWait(page, () => page.keyboard.press('KeyY'));
  await page.keyboard.press('Space');
  await h.waitFor('the game to start', async () => (await h.bodyState(page, 'waiting')) === '0');
}

// The recording so far (F8).
async function recordingSoFar(page) {
  const before = h.downloadsSoFar(page);
  await page.keyboard.press('F8');
  return fs.readFileSync(await h.download(page, /\.replay$/, before), 'latin1');
}

// The part of a recording its game makes: from the clock its blocks came from to the key that
// ended it (what came before, the keys of the test at the title, goes at the test's own pace).
function gamePart(recording) {
  const lines = recording.split('\n').filter((line) => !line.startsWith('#'));
  const start = lines.findIndex((line, i) => i > 0 && line.startsWith('clock '));
  const end = lines.findIndex((line, i) => i > start && !/^wait \d+ aftereffect$/.test(line));
  return lines.slice(start, end < 0 ? lines.length : end);
}

// The polls a recording's game made, as far as it goes.
function gamePolls(recording) {
  return gamePart(recording).reduce((sum, line) => sum + Number((/^wait (\d+)/.exec(line) || [0, 0])[1]), 0);
}

function openAt(browser, url, viewport) {
  return h.openGame(browser, url, { viewport, beforeLoad: (page) =>
    page.evaluateOnNewDocument((now) => { Date.now = () => now; }, FROZEN_CLOCK) });
}

// The ghost's recording, a copy of it from another data set and a hostile one, served with the
// page; every test makes them anew.
function fixtures() {
  const folder = reference(['record', '@/ghost.replay', ...GHOST_ITEMS], GHOST_SCRIPT);
  const ghostText = fs.readFileSync(path.join(folder, 'ghost.replay'), 'latin1');
  fs.writeFileSync(path.join(folder, 'foreign.replay'),
    ghostText.replace(/^# data: .*$/m, `# data: sha256:${'0'.repeat(64)}`), 'latin1');
  fs.writeFileSync(path.join(folder, 'hostile.replay'), '# meridoka recording\nwait -3 \u0000\u00ff\n', 'latin1');
  const files = {};
  for (const name of ['ghost', 'foreign', 'hostile']) files[`/${name}.replay`] = path.join(folder, `${name}.replay`);
  return { folder, files, ghostText, claimed: Number(/^# result: (\d+)$/m.exec(ghostText)[1]) };
}

async function withPages(body) {
  const made = fixtures();
  const server = await h.serve(h.PAGE_DIR, made.files);
  const other = await h.serve(h.PAGE_DIR);  // another origin: storage of its own
  const browser = await h.launch();
  try {
    await body({ browser, server, other, ...made });
  } finally {
    await browser.close();
    server.close();
    other.close();
    fs.rmSync(made.folder, { recursive: true, force: true });
  }
}

const ARGS = `args=${encodeURIComponent(PLAYER_ARGS)}`;

test('on a desktop the ghost races beside the game, in step with the scripted machine\'s replay', () => withPages(async (t) => {
  const page = await openAt(t.browser, `${t.server.url}?${ARGS}&ghost=/ghost.replay`, { width: 1280, height: 800 });
  await startGame(page);
  await h.waitFor('the ghost to race', async () => (await h.bodyState(page, 'ghost')) === 'playing');
  const picture = await box(page, '#picture');
  const beside = await box(page, '#ghost-picture');
  assert.ok(beside.left >= picture.right && beside.width >= 160 && beside.right <= 1280, JSON.stringify({ picture, beside }));
  const samples = [];
  for (const least of [150, 700, 1500]) {
    samples.push(await h.waitFor(`the ghost past ${least} polls`, async () => {
      const now = await ghostNow(page);
      return now && now.state === 1 && now.polls >= least ? now : null;
    }));
  }
  assert.match(await page.$eval('#ghost-caption', (c) => c.textContent), /^ghost \d+ pts\nlevel \d+/);
  // Hidden by its button, shown again by F7: the picture's area takes the room meanwhile.
  const area = await box(page, '#screen');
  await page.click('#ghost-hide');
  await h.waitFor('the picture\'s area to grow', async () => (await box(page, '#screen')).width > area.width);
  assert.strictEqual(await page.$eval('#ghost-picture', (c) => c.offsetParent === null), true);
  await page.keyboard.press('F7');
  await h.waitFor('the ghost shown again', async () => (await box(page, '#ghost-picture')).width > 0);
  await h.waitFor('the ghost to finish', async () => (await h.bodyState(page, 'ghost')) === 'finished', 240000);
  // The caption follows at the next frame the page draws.
  await h.waitFor('the finished caption', async () =>
    (await page.$eval('#ghost-caption', (c) => c.textContent)).endsWith('finished'));
  assert.strictEqual(await page.$eval('#ghost-caption', (c) => c.textContent), `ghost ${t.claimed} pts\nfinished`);
  assert.strictEqual(await h.bodyState(page, 'waiting'), '0', 'the player\'s game goes on');
  const withGhost = await recordingSoFar(page);
  assert.deepStrictEqual(page.meridokaErrors, []);
  await page.close();

  const shots = reference(['shots', path.join(t.folder, 'ghost.replay'), '@', ...samples.map((s) => String(s.polls))]);
  for (const sample of samples) {
    assert.strictEqual(sample.frame, sha256(fs.readFileSync(path.join(shots, `shot-${sample.polls}`))),
      `the ghost's picture at poll ${sample.polls}`);
  }
  fs.rmSync(shots, { recursive: true, force: true });

  // Without a ghost the same game records the same, as far as the one with it went.
  const alone = await openAt(t.browser, `${t.other.url}?${ARGS}&ghost=none`, { width: 1280, height: 800 });
  await startGame(alone);
  const gone = gamePolls(withGhost);
  await h.waitFor('the game alone as far', () => alone.evaluate((polls) => window.meridokaGhost.playerPolls > polls, gone),
    240000);
  const withoutGhost = await recordingSoFar(alone);
  assert.strictEqual(await h.bodyState(alone, 'ghost'), undefined);
  await alone.close();
  // The last event of the one with the ghost may have been cut short by its saving.
  const events = gamePart(withGhost).slice(0, -1);
  assert.ok(events.length > 10, withGhost);
  assert.deepStrictEqual(gamePart(withoutGhost).slice(0, events.length), events);
}));

test('on a phone upright the ghost stands above the picture, which keeps the screen\'s width', () => withPages(async (t) => {
  const page = await h.openGame(t.browser, `${t.server.url}?${ARGS}&touch=1&ghost=/ghost.replay`,
    { viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true } });
  await startGame(page);
  await h.waitFor('the ghost to race', async () => (await h.bodyState(page, 'ghost')) === 'playing');
  await h.waitFor('the ghost\'s first picture', async () => (await ghostNow(page) || {}).frame);
  const settled = async () => {
    const first = JSON.stringify([await box(page, '#picture'), await box(page, '#ghost')]);
    await new Promise((resolve) => setTimeout(resolve, 100));
    return first === JSON.stringify([await box(page, '#picture'), await box(page, '#ghost')]) ? JSON.parse(first) : null;
  };
  const [picture, panel] = await h.waitFor('the layout to settle', settled);
  assert.ok(panel.bottom <= picture.top + 0.5 && panel.top >= 0 && panel.right <= 390.5, JSON.stringify({ picture, panel }));
  assert.ok(picture.width >= 0.95 * 390, `the picture is ${picture.width} wide`);
  assert.ok((await box(page, '#ghost-picture')).height >= 60);
  const buttons = await page.$$eval('#touch button, #ghost-hide, #menu-button', (all) => all
    .filter((b) => b.getClientRects().length > 0)
    .map((b) => { const r = b.getBoundingClientRect(); return { name: b.dataset.key || b.id, left: r.left, top: r.top, right: r.right, bottom: r.bottom }; }));
  for (const button of buttons) {
    assert.ok(!overlap(button, picture), `${button.name} off the picture`);
    assert.ok(button.top >= 0 && button.bottom <= 844.5 && button.left >= 0 && button.right <= 390.5, `${button.name} on the screen`);
  }
  // A ghost that no longer keeps up (here: told nothing more) falls behind and says so, while the
  // player's game goes on at its pace.
  const polls = await page.evaluate(() => {
    window.meridokaGhost.worker.worker.postMessage = () => {};
    return window.meridokaGhost.playerPolls;
  });
  await h.waitFor('the ghost to say it is behind', async () =>
    /^ghost \d+ pts\nlevel \d+, behind \d+\.\d s$/.test(await page.$eval('#ghost-caption', (c) => c.textContent)));
  assert.ok(await page.evaluate(() => window.meridokaGhost.playerPolls) > polls + 30);
  assert.strictEqual(await h.bodyState(page, 'waiting'), '0');
  assert.deepStrictEqual(page.meridokaErrors, []);
}));

test('a ghost that cannot race is refused with its reason before the game, which plays on', () => withPages(async (t) => {
  const cases = [
    { ghost: '/hostile.replay', reason: /^Ghost refused: / },
    { ghost: '/foreign.replay', reason: /^Ghost refused: the recording was made with another data set$/ },
    { ghost: '/missing.replay', reason: /^No ghost: cannot fetch the recording \/missing\.replay \(404\)$/ },
  ];
  for (const c of cases) {
    const page = await h.openGame(t.browser, `${t.server.url}?${ARGS}&ghost=${c.ghost}`);
    await h.waitFor(`${c.ghost}: the refusal`, async () => (await h.bodyState(page, 'ghost')) === 'refused');
    assert.match(await h.bodyState(page, 'ghostNote'), c.reason, c.ghost);
    await startGame(page);
    const frames = Number(await h.bodyState(page, 'frames'));
    await h.waitFor(`${c.ghost}: the game to go on`, async () => Number(await h.bodyState(page, 'frames')) > frames + 5);
    assert.strictEqual(await page.$eval('#ghost', (g) => g.hidden), true, c.ghost);
    assert.deepStrictEqual(page.meridokaErrors, [], c.ghost);
    await page.close();
  }
}));
