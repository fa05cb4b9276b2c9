// The page shares its ranked results with the ranking server that serves it (meridoka-server
// --web, the page under /play/): a result the server could not take (it was down) waits in the
// browser's storage, the page says so, and the next start sends it, to be ranked once.
'use strict';

const assert = require('assert');
const { spawn } = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const test = require('node:test');
const h = require('./harness');

const DATA_FILES = ['meridoka.cfg', 'meridoka.blk', 'meridoka.chr', 'marked.chr', 'meridoka.fnt',
  'meridoka.efs', 'meridoka.pnc', 'meridoka.g1', 'meridoka.b1', 'meridoka.r1'];

// The default data set with a configuration where blocks fall at once and small groups clear:
// a game without keys scores within a minute. The server ranks games of this set; the page
// plays it as the player's own data set (its configuration file alone).
function quickDataSet(folder) {
  fs.mkdirSync(folder, { recursive: true });
  for (const name of DATA_FILES) fs.copyFileSync(path.join(h.BIN_DIR, name), path.join(folder, name));
  const config = fs.readFileSync(path.join(folder, 'meridoka.cfg'), 'latin1')
    .replace(/^\tTITLE\t*=.*$/m, '\tTITLE\t\t=\t0').replace(/^\tSPEED\t*=.*$/m, '\tSPEED\t\t=\t1')
    .replace(/^\tCLEARBLOCK\t*=.*$/m, '\tCLEARBLOCK\t=\t4');
  fs.writeFileSync(path.join(folder, 'meridoka.cfg'), config, 'latin1');
  return folder;
}

// A port nobody listens on now.
function freePort() {
  return new Promise((resolve) => {
    const probe = http.createServer();
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// meridoka-server on 127.0.0.1:port, serving the page; resolves once it listens.
function startServer(port, root, dataSet) {
  const server = spawn(path.join(h.BIN_DIR, 'meridoka-server'), ['--listen', `127.0.0.1:${port}`,
    '--data', path.join(root, 'data'), '--dataset', dataSet, '--web', h.PAGE_DIR, '--rate', '0'],
  { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, TMPDIR: root } });
  server.stderr.on('data', () => {});
  return new Promise((resolve, reject) => {
    let said = '';
    server.stdout.on('data', (bytes) => {
      said += bytes;
      if (/listening on/.test(said)) resolve(server);
    });
    server.on('exit', (status) => reject(new Error(`meridoka-server ended with ${status}: ${said}`)));
  });
}

function stopServer(server) {
  return new Promise((resolve) => {
    if (server.exitCode !== null || server.signalCode !== null) return resolve();
    server.removeAllListeners('exit');
    server.on('exit', () => resolve());
    server.kill('SIGKILL');
  });
}

function ranking(port) {
  return new Promise((resolve, reject) => {
    http.get(`http://127.0.0.1:${port}/api/rankings/quick`, (answer) => {
      let body = '';
      answer.on('data', (bytes) => { body += bytes; });
      answer.on('end', () => resolve(JSON.parse(body).rows));
    }).on('error', reject);
  });
}

test('a result the server could not take waits in the browser and is ranked at the next start', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'meridoka-web-sharing-'));
  const dataSet = quickDataSet(path.join(root, 'quick'));
  const port = await freePort();
  let server = await startServer(port, root, dataSet);
  const browser = await h.launch();
  try {
    const url = `http://127.0.0.1:${port}/play/`;
    const page = await h.openGame(browser, url);
    const input = await page.$('#dataset-files');
    await input.uploadFile(path.join(dataSet, 'meridoka.cfg'));
    await page.waitForNavigation({ timeout: h.WAIT_MS });
    await h.waitFor('the score file question', () => h.screenText(page).then((t) => /create\?\(y\/n\)/.test(t)));
    await page.keyboard.press('KeyY');
    // The player's data set has no title: the table, then any key starts the game.
    await h.waitForKeyWait(page);
    await page.keyboard.press('Space');
    await h.waitFor('the game to start', async () => (await h.bodyState(page, 'waiting')) === '0');
    await h.waitForKeyWait(page, 240000);
    await page.keyboard.press('Space');
    await h.waitFor('the name entry', async () => (await h.bodyState(page, 'nameEntry')) === '1');
    // The server goes down before the name is given: the result cannot be sent.
    await stopServer(server);
    for (const key of ['KeyW', 'KeyE', 'KeyB', 'Enter']) await page.keyboard.press(key);
    await h.waitFor('the page to say the server was not reached',
      async () => (await h.bodyState(page, 'shared')) === 'unreached', 120000);
    assert.match(await page.evaluate(() => document.getElementById('note').textContent),
      /not reached; will try again at the next start/);
    const waiting = await page.evaluate(() => JSON.parse(localStorage.getItem('meridoka.unshared')));
    assert.strictEqual(waiting.length, 1);
    assert.match(waiting[0], /^# meridoka /);
    await h.waitFor('the files kept', async () => Number(await h.bodyState(page, 'persisted')) > 0);
    const scorePath = await page.evaluate(() => Module.UTF8ToString(Module._meridoka_web_score_path()));
    const rows = await h.readPageFile(page, scorePath);
    assert.match(rows.split('\r\n')[0], / WEB {9} /);

    // The next start, with the server back: the waiting result goes, is ranked, leaves the queue.
    server = await startServer(port, root, dataSet);
    assert.deepStrictEqual(await ranking(port), []);
    await page.reload();
    await h.waitFor('the page to say the shared ranking took it',
      async () => (await h.bodyState(page, 'shared')) === 'ranked', 120000);
    assert.match(await page.evaluate(() => document.getElementById('note').textContent), /^shared ranking: #1$/);
    assert.strictEqual(await page.evaluate(() => localStorage.getItem('meridoka.unshared')), null);
    const ranked = await ranking(port);
    assert.deepStrictEqual(ranked.map((row) => [row.rank, row.name, row.score]),
      [[1, 'WEB', Number(rows.slice(0, 6))]]);
    // The local ranking is the page's own, untouched.
    await h.waitForKeyWait(page);
    assert.strictEqual(await h.readPageFile(page, scorePath), rows);
  } finally {
    await browser.close();
    await stopServer(server);
    fs.rmSync(root, { recursive: true, force: true });
  }
});
