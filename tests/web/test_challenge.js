// The day's challenge from the page: where a ranking server serves the page, its menu offers
// "Today's challenge", which plays the day's blocks (the game starts on the server's clock of
// the day) and says so in the page's title and note; the result goes to the server's table of
// the day, and its answer is a note at once, while the game still asks RETRY. The next visit
// races that game, the day's best, as a ghost; so does the ranking's race link.
'use strict';

const assert = require('assert');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const test = require('node:test');
const h = require('./harness');
const { quickDataSet, freePort, startServer, stopServer, ranking } = require('./ranking_server');

function challengeOf(port) {
  return new Promise((resolve, reject) => {
    http.get(`http://127.0.0.1:${port}/api/challenge`, (answer) => {
      let body = '';
      answer.on('data', (bytes) => { body += bytes; });
      answer.on('end', () => resolve(JSON.parse(body)));
    }).on('error', reject);
  });
}

// The page's address that the race page of a ranked recording ("/recordings/SHA") links to.
function raceLink(port, recording) {
  return new Promise((resolve, reject) => {
    http.get(`http://127.0.0.1:${port}${recording.replace('/recordings/', '/race/')}`, (answer) => {
      let body = '';
      answer.on('data', (bytes) => { body += bytes; });
      answer.on('end', () => {
        const link = /<a href="(\/play\/\?ghost=[^"]+)">race in the page<\/a>/.exec(body);
        if (link) resolve(`http://127.0.0.1:${port}${link[1]}`);
        else reject(new Error(`no link to race in the page: ${body}`));
      });
    }).on('error', reject);
  });
}

test('the day\'s challenge plays the day\'s blocks and ranks in the day\'s table', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'meridoka-web-challenge-'));
  const dataSet = quickDataSet(path.join(root, 'quick'));
  const port = await freePort();
  const server = await startServer(port, root, dataSet);
  const browser = await h.launch();
  try {
    const challenge = await challengeOf(port);
    const page = await h.openGame(browser, `http://127.0.0.1:${port}/play/`);
    const input = await page.$('#dataset-files');
    await input.uploadFile(path.join(dataSet, 'meridoka.cfg'));
    await page.waitForNavigation({ timeout: 60000 });
    await h.waitFor('the first picture', async () => Number(await h.bodyState(page, 'frames')) > 0);
    await page.click('#menu-button');
    await page.waitForSelector('[data-do="challenge"]', { visible: true });
    await Promise.all([page.waitForNavigation({ timeout: 60000 }), page.click('[data-do="challenge"]')]);
    await h.waitFor('the first picture of the challenge', async () => Number(await h.bodyState(page, 'frames')) > 0);
    assert.strictEqual(await h.bodyState(page, 'challenge'), challenge.day);
    assert.strictEqual(await page.title(), `meridoka - the day's challenge, ${challenge.day}`);
    assert.match(await page.$eval('#note', (note) => note.textContent), /^the day's challenge, \d{4}-\d\d-\d\d: /);

    await h.playFirstGame(page, 'DAY');
    // No key after the name: the answer comes while the game asks RETRY.
    await h.waitFor('the shared ranking\'s answer', async () => (await h.bodyState(page, 'shared')) === 'ranked', 120000);
    assert.strictEqual(await page.$eval('#note', (note) => note.textContent),
      `the day's challenge, ${challenge.day} - shared ranking: #1 (the challenge of ${challenge.day})`);
    assert.strictEqual(await h.bodyState(page, 'waiting'), '1');
    const day = await ranking(port, challenge.day);
    assert.deepStrictEqual(day.map((row) => [row.rank, row.name]), [[1, 'DAY']]);
    assert.deepStrictEqual(await ranking(port), [], 'a challenge result is the day\'s, not the all-time table\'s');

    // The next visit of the challenge races the day's best (that game) by default, and the
    // ranking page's race link opens the page racing it too.
    for (const [what, url] of [['the day\'s best', `http://127.0.0.1:${port}/play/?challenge=1`],
      ['the race link', await raceLink(port, day[0].recording)]]) {
      const again = await h.openGame(browser, url);
      await h.waitForKeyWait(again);
      await again.keyboard.press('Space');
      await h.waitFor(`${what}: the ghost to race`, async () => ['playing', 'refused'].includes(await h.bodyState(again, 'ghost')));
      assert.strictEqual(await h.bodyState(again, 'ghost'), 'playing', `${what}: ${await h.bodyState(again, 'ghostNote')}`);
      assert.match(await again.$eval('#ghost-caption', (c) => c.textContent), /^ghost \d+ pts\nlevel \d+/);
      await again.close();
    }
  } finally {
    await browser.close();
    await stopServer(server);
    fs.rmSync(root, { recursive: true, force: true });
  }
});
