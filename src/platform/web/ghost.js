// The ghost's worker: a second instance of the page's program (its state is global), replaying
// another game's recording beside the player's (src/platform/web/ghost.h). The page starts it
// with { recording, dataSet } and then tells it the player's pace: { polls, quiet, at } (at: the
// moment on the common clock, performance.timeOrigin + performance.now()). It answers
// { started: { dataSet, seconds } } once its game has started, and { state, polls, points, level,
// note, frame } whenever what it shows changes (frame: 640 x 400 RGBA bytes, or null when the
// picture is the one before). The page ends it when it is done with it.
'use strict';

var pending = null;  // the pace said before the program was ready

function tellPace(pace) {
  if (!self.Module || !Module.calledRun) {
    pending = pace;
    return;
  }
  Module._meridoka_web_ghost_pace(pace.polls, pace.quiet, pace.at - performance.timeOrigin);
  if (Module.wake) Module.wake();
  else Module.wakePending = true;
}

self.onmessage = function (event) {
  var said = event.data;
  if (said.recording !== undefined) {
    self.Module = {
      arguments: ['--ghost', '/tmp/ghost.replay'],
      ghostText: said.recording,
      ghostDataSet: said.dataSet || {},
      print: function () {},
      printErr: function (text) { console.error('ghost: ' + text); },
      ghostStarted: function (dataSet, seconds) {
        self.postMessage({ started: { dataSet: dataSet, seconds: seconds } });
      },
      ghostPublish: function (state, polls, points, level, note, frame) {
        self.postMessage({ state: state, polls: polls, points: points, level: level, note: note, frame: frame },
          frame ? [frame.buffer] : []);
      },
      onRuntimeInitialized: function () {
        if (pending) setTimeout(function () { tellPace(pending); }, 0);
      },
      onAbort: function (what) {
        self.postMessage({ state: 3, polls: 0, points: 0, level: 0, note: 'the ghost stopped on a fault (' + what + ')',
          frame: null });
      },
    };
    importScripts('meridoka.js');
  } else {
    tellPace(said);
  }
};
