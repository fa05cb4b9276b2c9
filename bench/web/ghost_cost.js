#!/usr/bin/env node
// What racing a ghost costs the page, measured in Debian's Chromium (headless) and printed: the
// browser's CPU (all its processes, and the renderer and GPU alone, where the ghost's worker
// runs) over the same seconds of a game whose block falls at the normal speed, with a ghost
// racing beside it and without, in turn, ROUNDS times, each in a fresh browser; with the
// player's game's wake-ups a second and what each costs its thread, which the ghost must leave
// as they are. The ghost is a recording of such a game made by the scripted machine
// (tests/web/ghost_reference, of the native build). Figures, not tests: nothing here passes or
// fails.
//
//     bench/web/ghost_cost.js [PAGE_FOLDER [NATIVE_BUILD]]   (defaults build-web/page, build)
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const ROOT = path.resolve(__dirname, '..', '..');
const h = require(path.join(ROOT, 'tests', 'web', 'harness.js'));
const { median, cpuOf } = require('./figures.js');

const PAGE = path.resolve(process.argv[2] || path.join(ROOT, 'build-web', 'page'));
const BUILD = path.resolve(process.argv[3] || path.join(ROOT, 'build'));
const SECONDS = Number(process.env.FIGURES_SECONDS || 10);
const ROUNDS = Number(process.env.FIGURES_ROUNDS || 4);
// A game with no key after the start: the blocks fall a row a second and pile up.
const GHOST_SCRIPT = 'clock 2027-01-04 12:00:00 y CR wait 200000 x a b c CR n';

// The ghost's recording, made by the scripted machine in a folder with the default data set.
function recordGhost() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'meridoka-ghost-cost-'));
  const bin = path.join(BUILD, 'bin');
  for (const name of fs.readdirSync(bin)) {
    if (/^(meridoka|marked)\.[a-z0-9]+$/.test(name) && !name.endsWith('.scr')) fs.copyFileSync(path.join(bin, name), path.join(folder, name));
  }
  fs.copyFileSync(path.join(BUILD, 'tests', 'web', 'ghost_reference'), path.join(folder, 'ghost_reference'));
  const done = spawnSync(path.join(folder, 'ghost_reference'), ['record', path.join(folder, 'ghost.replay'), '/TITLE=0'],
    { cwd: folder, input: GHOST_SCRIPT, env: { PATH: process.env.PATH, HOME: folder, TZ: 'UTC' } });
  if (done.status !== 0) throw new Error(`ghost_reference: ${done.stderr}`);
  return folder;
}

async function main() {
  if (!fs.existsSync(path.join(PAGE, 'index.html'))) {
    console.error(`ghost_cost: no page at ${PAGE} (./setup.sh web-build makes it)`);
    process.exit(2);
  }
  const folder = recordGhost();
  const server = await h.serve(PAGE, { '/ghost.replay': path.join(folder, 'ghost.replay') });
  const share = (cpu) => `${(100 * cpu / SECONDS).toFixed(1)}%`;
  try {
    const ratios = [];
    const pageRatios = [];
    for (let round = 0; round < ROUNDS; round++) {
      const seen = {};
      const play = (ghost) => cpuOf(server, async (page) => {
        await page.goto(`${server.url}?args=${encodeURIComponent('/TITLE=0')}&ghost=${ghost ? '/ghost.replay' : 'none'}`);
        await h.waitFor('the question', () => h.screenText(page).then((t) => /create\?/.test(t)));
        await page.keyboard.press('KeyY');
        await h.waitForKeyWait(page);
        await page.keyboard.press('Space');  // the table: the game starts, a block falls
        if (ghost) {
          await h.waitFor('the ghost to race', async () => ['playing', 'refused'].includes(await h.bodyState(page, 'ghost')));
          if (await h.bodyState(page, 'ghost') === 'refused') throw new Error(await h.bodyState(page, 'ghostNote'));
        }
      }, async (page) => {
        seen[ghost ? 'with' : 'without'] = await page.evaluate(() => ({ wakes: window.Module.wakes,
          ghost: window.meridokaGhost.worker && window.meridokaGhost.worker.shown,
          player: window.meridokaGhost.playerPolls }));
      });
      const without = await play(false);
      const withGhost = await play(true);
      ratios.push(withGhost / without);
      pageRatios.push(withGhost.page / without.page);
      const wakes = (w) => (w ? `${(w.count / w.seconds).toFixed(1)} wake-ups/s, ${(w.busyMs / w.count).toFixed(3)} ms each` : '?');
      const racing = seen.with && seen.with.ghost;
      console.log(`round ${round + 1}: without a ghost ${without.toFixed(2)} s (${share(without)}; renderer and GPU ` +
        `${without.page.toFixed(2)} s; ${wakes(seen.without && seen.without.wakes)}), with ${withGhost.toFixed(2)} s ` +
        `(${share(withGhost)}; renderer and GPU ${withGhost.page.toFixed(2)} s; ${wakes(seen.with && seen.with.wakes)}): ` +
        `${(withGhost / without).toFixed(2)} x; the ghost at poll ${racing ? racing.polls : '?'} of the player's ` +
        `${seen.with ? seen.with.player : '?'}`);
    }
    console.log(`with a ghost against without, all processes: median ${median(ratios).toFixed(2)} x, ` +
      `least ${Math.min(...ratios).toFixed(2)}, most ${Math.max(...ratios).toFixed(2)} (${ROUNDS} rounds of ${SECONDS} s)`);
    console.log(`with a ghost against without, renderer and GPU: median ${median(pageRatios).toFixed(2)} x, ` +
      `least ${Math.min(...pageRatios).toFixed(2)}, most ${Math.max(...pageRatios).toFixed(2)}`);
  } finally {
    server.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
