// The day's challenge from the page: where a ranking server serves the page, its menu offers
// "Today's challenge", which plays the day's blocks (the game starts on the server's clock of
// the day) and says so in the page's title and note; the result goes to the server's table of
// the day, and its answer is a note at once, while the game still asks RETRY.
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
  } finally {
    await browser.close();
    await stopServer(server);
    fs.rmSync(root, { recursive: true, force: true });
  }
});
