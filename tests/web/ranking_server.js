// A ranking server for the page's tests: meridoka-server of the native build on a loopback port,
// serving the page under /play/, with a quick data set of its own.
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');
const http = require('http');
const path = require('path');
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

// The server's ranking of the quick data set (of the day's challenge with `day`).
function ranking(port, day) {
  return new Promise((resolve, reject) => {
    http.get(`http://127.0.0.1:${port}/api/rankings/quick${day ? `?day=${day}` : ''}`, (answer) => {
      let body = '';
      answer.on('data', (bytes) => { body += bytes; });
      answer.on('end', () => resolve(JSON.parse(body).rows));
    }).on('error', reject);
  });
}

module.exports = { quickDataSet, freePort, startServer, stopServer, ranking };
