// The page around the game: the canvas in the scale modes, the keys, the touch buttons and the
// on-screen keyboard, the pads, the beeper's audio worklet, the downloads, the player's files in
// the browser's storage, recordings to play back. The game itself is meridoka.js (the page host,
// src/platform/web/), started here once the page knows what to run.
(function () {
  'use strict';

  var WIDTH = 640, HEIGHT = 400;
  var SCALE_MODES = ['integer', 'fit', '4:3'];
  var HOME = '/home/player';
  var stored = {
    get: function (name, otherwise) {
      try {
        var value = window.localStorage.getItem('meridoka.' + name);
        return value === null ? otherwise : value;
      } catch (e) {
        return otherwise;
      }
    },
    set: function (name, value) {
      try {
        window.localStorage.setItem('meridoka.' + name, value);
      } catch (e) {
        // a page without storage keeps its state for this visit only
      }
    },
  };

  var canvas = document.getElementById('picture');
  var screenArea = document.getElementById('screen');
  var note = document.getElementById('note');
  var touch = document.getElementById('touch');
  var keyboard = document.getElementById('keyboard');
  var menu = document.getElementById('menu');
  var menuButton = document.getElementById('menu-button');
  var context = canvas.getContext('2d', { alpha: false });
  var frame = document.createElement('canvas');   // the 640 x 400 picture as the game drew it
  frame.width = WIDTH;
  frame.height = HEIGHT;
  var frameContext = frame.getContext('2d', { alpha: false });
  var enlarged = document.createElement('canvas'); // the sharp fit's whole-factor step
  var enlargedContext = enlarged.getContext('2d', { alpha: false });
  var shown = false;

  var params = new URLSearchParams(window.location.search);
  // The mode the player chose with F10; without one the first start's mode, chosen as the
  // window chooses it once the game is there to ask (until then integer).
  var scale = SCALE_MODES.indexOf(stored.get('scale', ''));
  var scaleChosen = scale >= 0;
  if (!scaleChosen) scale = 0;
  var muted = stored.get('muted', '0') === '1';
  var nameEntry = false;
  var waitingForKey = false;
  var exited = null;
  var runtimeReady = false;

  // ---- The game ---------------------------------------------------------------------------------

  var Module = {
    arguments: [],
    canvas: canvas,
    print: function (text) { console.log(text); },
    printErr: function (text) {
      console.error(text);
      if (/^meridoka: /.test(text)) showNote(text.replace(/^meridoka: /, ''), 6000);
    },
    onRuntimeInitialized: function () {
      runtimeReady = true;
      learnHostKeys();
      Module._meridoka_web_set_muted(muted ? 1 : 0);
      tellVisibility();
      beginGhost();
      if (!scaleChosen) {
        var area = pictureArea();
        setScale(Module._meridoka_web_first_scale(area.width, area.height));
        draw();
      }
    },
  };
  window.Module = Module;

  // A key event to the page host: KeyboardEvent.code and .key, and the modifiers. Called
  // directly (ccall would give a promise, as the game may be asleep); 1 when it was taken.
  function sendKey(code, key, modifierBits) {
    var codeBytes = Module.lengthBytesUTF8(code) + 1;
    var keyBytes = Module.lengthBytesUTF8(key) + 1;
    var codeAt = Module._malloc(codeBytes + keyBytes);
    Module.stringToUTF8(code, codeAt, codeBytes);
    Module.stringToUTF8(key, codeAt + codeBytes, keyBytes);
    var taken = Module._meridoka_web_key(codeAt, codeAt + codeBytes, modifierBits);
    Module._free(codeAt);
    wake();
    return taken !== 0;
  }

  function call(name) {
    var args = Array.prototype.slice.call(arguments, 1);
    var result = Module['_' + name].apply(null, args);
    wake();
    return result;
  }

  // A hidden page stands still, as the window does without the focus, and goes on when shown.
  function tellVisibility() {
    call('meridoka_web_visible', document.visibilityState === 'hidden' ? 0 : 1);
  }
  document.addEventListener('visibilitychange', function () {
    if (runtimeReady) tellVisibility();
  });

  // The game may be asleep in one of its waits: it looks at once at what just came.
  function wake() {
    if (Module.wake) Module.wake();
    else Module.wakePending = true;
  }

  // ---- The picture --------------------------------------------------------------------------

  // Where the picture goes in an area of width x height device pixels, as the window places it.
  function layout(mode, width, height) {
    function fitShape(w, h) {
      if (width * h < height * w) return { w: width, h: Math.floor(width * h / w) };
      return { w: Math.floor(height * w / h), h: height };
    }
    var whole = Math.min(Math.floor(width / WIDTH), Math.floor(height / HEIGHT));
    var size;
    var factor = 0;
    if (whole < 1) {
      size = fitShape(WIDTH, HEIGHT);
    } else if (SCALE_MODES[mode] === 'integer') {
      size = { w: WIDTH * whole, h: HEIGHT * whole };
    } else {
      size = SCALE_MODES[mode] === 'fit' ? fitShape(WIDTH, HEIGHT) : fitShape(4, 3);
      factor = Math.max(Math.ceil(size.w / WIDTH), Math.ceil(size.h / HEIGHT));
      if (size.w === WIDTH * factor && size.h === HEIGHT * factor) factor = 0;
    }
    return { x: Math.floor((width - size.w) / 2), y: Math.floor((height - size.h) / 2),
      w: size.w, h: size.h, factor: factor };
  }

  // The area the picture goes in, in device pixels.
  function pictureArea() {
    var ratio = window.devicePixelRatio || 1;
    return { ratio: ratio, width: Math.max(1, Math.floor(screenArea.clientWidth * ratio)),
      height: Math.max(1, Math.floor(screenArea.clientHeight * ratio)) };
  }

  var canvasPlaced = '';
  function draw() {
    var area = pictureArea();
    var ratio = area.ratio;
    var place = layout(scale, area.width, area.height);
    if (canvas.width !== place.w || canvas.height !== place.h) {
      canvas.width = place.w;
      canvas.height = place.h;
    }
    // Set only when it changed: a picture shown a row lower asks for no new layout.
    var placed = [place.x / ratio + 'px', place.y / ratio + 'px', place.w / ratio + 'px', place.h / ratio + 'px'].join(' ');
    if (placed !== canvasPlaced) {
      canvasPlaced = placed;
      canvas.style.left = place.x / ratio + 'px';
      canvas.style.top = place.y / ratio + 'px';
      canvas.style.width = place.w / ratio + 'px';
      canvas.style.height = place.h / ratio + 'px';
    }
    if (!shown) return;
    if (place.factor === 0) {
      context.imageSmoothingEnabled = false;
      context.drawImage(frame, 0, 0, place.w, place.h);
      return;
    }
    // Sharp: enlarged by a whole factor without blending, then one smooth step down, so no
    // pixel of the picture is blurred across more than one pixel of the screen.
    if (enlarged.width !== WIDTH * place.factor) {
      enlarged.width = WIDTH * place.factor;
      enlarged.height = HEIGHT * place.factor;
    }
    enlargedContext.imageSmoothingEnabled = false;
    enlargedContext.drawImage(frame, 0, 0, enlarged.width, enlarged.height);
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = 'high';
    context.drawImage(enlarged, 0, 0, place.w, place.h);
  }

  // When the picture was last handed over and drawn (the page's clock), for the figures.
  var times = { firstShown: null, shown: 0, drawn: 0 };
  window.meridokaTimes = times;

  // work() once at the next frame the browser draws, however often it is asked for meanwhile.
  function atNextFrame(work) {
    var queued = false;
    return function () {
      if (queued) return;
      queued = true;
      window.requestAnimationFrame(function () {
        queued = false;
        work();
      });
    };
  }

  var drawSoon = atNextFrame(function () {
    draw();
    times.drawn = performance.now();
  });
  window.addEventListener('resize', drawSoon);
  // The touch layout's area for the picture changes with the name entry and the question.
  if (window.ResizeObserver) new ResizeObserver(drawSoon).observe(screenArea);
  document.addEventListener('fullscreenchange', drawSoon);

  var page = {
    show: function (rgba) {
      // Straight from the game's memory, no copy: putImageData takes the pixels at once.
      var pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, WIDTH * HEIGHT * 4);
      frameContext.putImageData(new ImageData(pixels, WIDTH, HEIGHT), 0, 0);
      shown = true;
      times.shown = performance.now();
      if (times.firstShown === null) times.firstShown = times.shown;
      if (window.meridokaFrameTimes) window.meridokaFrameTimes.push(times.shown);
      document.body.dataset.frames = String(Number(document.body.dataset.frames || 0) + 1);
      drawSoon();
    },
    audio: function (samples) { sound.play(samples); },
    screenshot: function (rgba) {
      encodePng(rgba).then(function (png) {
        offer(new Blob([png], { type: 'image/png' }), stampedName('.png'));
      });
    },
    download: function (path) {
      var bytes = Module.FS.readFile(path);
      offer(new Blob([bytes], { type: 'application/octet-stream' }), path.split('/').pop());
      persistSoon();
    },
    state: function (readingName, isMuted, text) {
      if (readingName !== nameEntry) {
        nameEntry = readingName;
        document.body.dataset.nameEntry = readingName ? '1' : '0';
        keyboard.hidden = !(readingName && touchShown());
      }
      if (isMuted !== muted) {
        muted = isMuted;
        stored.set('muted', muted ? '1' : '0');
        document.getElementById('mute-name').textContent = muted ? 'off' : 'on';
        showNote(muted ? 'sound off' : 'sound on', 1500);
      }
      if (text) {
        showNote(text, 0);
        document.body.dataset.note = text;
      }
    },
    action: function (what) {
      if (what === 'fullscreen') toggleFullscreen();
      if (what === 'scale') nextScale();
      if (what === 'ghost') {
        if (ghostPanel.hidden) showNote('no ghost races', 1500);
        else setGhostHidden(!ghost.hidden);
      }
    },
    persist: function () { persistSoon(); },
    // The game waits for a key, or no longer does. The first start's question ("create?(y/n)",
    // in the text phase) takes only Y for yes: the touch layout then shows Y and N alone.
    waiting: function (isWaiting) {
      waitingForKey = isWaiting;
      var asks = isWaiting && /\(y\/n\):?\s*$/i.test(Module.UTF8ToString(Module._meridoka_web_text()).trimEnd());
      document.body.dataset.question = asks ? '1' : '0';
    },
    // Added for the shared ranking (sharing.js): a ranked result's recording, and its answer.
    kept: function (text) { if (window.meridokaSharing) window.meridokaSharing.kept(text, tellShared); },
    ended: function (status) {
      exited = status;
      persistNow(function () { document.body.dataset.exited = String(status); });
      showNote('The game has ended. Press a key or tap to start again.', 0);
    },
  };
  // A fault the game cannot come back from (its WebAssembly trapped, or the runtime aborted)
  // says so, with a way back: never a picture that stands still without a word.
  function failed(reason) {
    if (document.getElementById('failure')) return;
    var panel = document.createElement('div');
    panel.id = 'failure';
    panel.setAttribute('role', 'alert');
    var text = document.createElement('p');
    text.textContent = 'The game has stopped on a fault (' + reason + ').';
    var button = document.createElement('button');
    button.textContent = 'Reload';
    button.addEventListener('click', function () { window.location.reload(); });
    panel.appendChild(text);
    panel.appendChild(button);
    document.body.appendChild(panel);
    document.body.dataset.failed = '1';
    button.focus();
  }
  function isFault(error) {
    return error instanceof WebAssembly.RuntimeError ||
      (error instanceof Error && /^Aborted\(/.test(error.message));
  }
  // The end of the program leaves the page as it is; its way out is no error.
  window.addEventListener('error', function (event) {
    if (event.error && event.error.name === 'ExitStatus') event.preventDefault();
    else if (isFault(event.error)) failed(event.error.message);
  });
  window.addEventListener('unhandledrejection', function (event) {
    if (event.reason && event.reason.name === 'ExitStatus') event.preventDefault();
    else if (isFault(event.reason)) failed(event.reason.message);
  });
  Module.onAbort = function (what) { failed(String(what || 'aborted')); };
  Module.page = page;

  function setScale(mode) {
    scale = mode;
    document.getElementById('scale-name').textContent = SCALE_MODES[scale];
  }

  function nextScale() {
    setScale((scale + 1) % SCALE_MODES.length);
    scaleChosen = true;
    stored.set('scale', SCALE_MODES[scale]);
    showNote('scale: ' + SCALE_MODES[scale], 1500);
    drawSoon();
  }

  // A change of full screen takes a while: a second press meanwhile toggles what the first
  // one made (two quick presses leave the page as it was), not the state before it.
  var fullscreenChange = Promise.resolve();
  function toggleFullscreen() {
    fullscreenChange = fullscreenChange.then(function () {
      if (document.fullscreenElement) return document.exitFullscreen();
      if (document.documentElement.requestFullscreen) return document.documentElement.requestFullscreen();
    }).catch(function () {});
  }

  var noteTimer = 0;
  function showNote(text, milliseconds) {
    note.textContent = text;
    note.hidden = false;
    if (noteTimer) clearTimeout(noteTimer);
    noteTimer = milliseconds > 0 ? setTimeout(function () { note.hidden = true; }, milliseconds) : 0;
  }

  // ---- The ghost --------------------------------------------------------------------------------

  // Another game's recording replaying beside the player's, in step with it: the same number of
  // polls since its start. It runs in a second instance of the program, in a worker (ghost.js),
  // so that the player's game never waits for it: a slow ghost falls behind and says so. Which
  // one: ?ghost=URL (a ranking's "race" link), ?ghost=opened (a file the player chose), on the
  // day's challenge the day's best by default; ?ghost=none none.
  var POLL_MS = 10 / 3;                   // a poll of the game (kPollMicroseconds)
  var RECORDING_MAX_BYTES = 1024 * 1024;  // what every reader of recordings takes at most
  var GHOST_STATES = ['starting', 'playing', 'finished', 'stopped'];
  var ghostPanel = document.getElementById('ghost');
  var ghostCanvas = document.getElementById('ghost-picture');
  var ghostContext = ghostCanvas.getContext('2d', { alpha: false });
  var ghostCaption = document.getElementById('ghost-caption');
  var ghostHide = document.getElementById('ghost-hide');
  var ghost = {
    recording: null,     // its text, once had
    wanted: false,       // a ghost was asked for: the game's start waits for its word
    refusal: '',         // why there is none
    worker: null,        // the one racing, or ready to race the next game
    spare: null,         // got ready for the next game while the player reads the table
    racing: false,
    told: false,         // its stop is said once
    playerPolls: 0,
    pace: null,          // the player's pace not yet sent to the worker
    shown: null,         // what the worker showed last: { state, polls, points, level, note }
    frame: null,         // its last picture (640 x 400 RGBA)
    frameDrawn: true,
    caption: '',
    hidden: stored.get('ghostHidden', '0') === '1',
  };
  window.meridokaGhost = ghost;  // for checks: what the ghost shows, and its picture

  function ghostRefused(reason) {
    ghost.refusal = reason;
    ghost.racing = false;
    document.body.dataset.ghost = 'refused';
    document.body.dataset.ghostNote = reason;
    // After what the page says already (the day's challenge), not in its place.
    showNote(note.hidden ? reason : note.textContent + ' - ' + reason, 8000);
  }

  // The player's own data set goes to the worker with the recording: the ghost plays with it.
  function ownDataSet() {
    var files = {};
    try {
      Module.FS.readdir(HOME + '/dataset').forEach(function (name) {
        if (name !== '.' && name !== '..') files[name] = Module.FS.readFile(HOME + '/dataset/' + name);
      });
    } catch (e) {
      // the default data set
    }
    return files;
  }

  function startGhostWorker() {
    var worker = { worker: new Worker('ghost.js'), started: null, shown: null, frame: null };
    worker.worker.onmessage = function (event) { ghostSaid(worker, event.data); };
    worker.worker.onerror = function (event) {
      event.preventDefault();
      ghostSaid(worker, { state: 3, polls: 0, points: 0, level: 0, frame: null,
        note: 'the ghost stopped on a fault (' + (event.message || 'error') + ')' });
    };
    worker.worker.postMessage({ recording: ghost.recording, dataSet: ownDataSet() });
    return worker;
  }

  function endGhostWorker(worker) {
    if (worker) worker.worker.terminate();
  }

  // The ghost's recording is here (or will never be): its worker plays it to its game's start
  // while the player is still at the title.
  function ghostRecording(text, from) {
    if (typeof text !== 'string' || !text.length) return ghostRefused('No ghost: ' + from + ' is empty');
    if (text.length > RECORDING_MAX_BYTES) {
      return ghostRefused('Ghost refused: ' + from + ' is larger than ' + RECORDING_MAX_BYTES + ' bytes, no recording');
    }
    ghost.recording = text;
    document.body.dataset.ghost = 'ready';
    ghost.worker = startGhostWorker();
  }

  // What the worker says: its game's start, or what it shows.
  function ghostSaid(worker, said) {
    if (said.started) {
      worker.started = said.started;
      if (worker === ghost.worker && ghost.racing) checkGhost();
      return;
    }
    worker.shown = { state: said.state, polls: said.polls, points: said.points, level: said.level, note: said.note };
    if (said.frame) worker.frame = said.frame;
    if (worker !== ghost.worker) {
      // A spare that stops before its race is refused at the start.
      return;
    }
    if (said.state === 3 && !ghost.racing && !ghost.refusal) {
      return ghostRefused('Ghost refused: ' + said.note);
    }
    if (!ghost.racing) return;
    if (said.state === 3 && !ghost.told) {
      ghost.told = true;
      document.body.dataset.ghostNote = said.note;
      showNote('The ghost stopped: ' + said.note, 8000);
    }
    document.body.dataset.ghost = GHOST_STATES[said.state];
    if (said.frame) ghost.frameDrawn = false;
    showGhostSoon();
  }

  // The ghost races only a game of its own data set, and on the day's challenge only the day's.
  function checkGhost() {
    var started = ghost.worker.started;
    if (started.dataSet !== playerDataSet()) {
      endRace('Ghost refused: the recording was made with another data set');
    } else if (challengeSeconds !== null && started.seconds !== challengeSeconds) {
      endRace("Ghost refused: the recording's game started from another clock than today's challenge");
    }
  }

  function endRace(reason) {
    endGhostWorker(ghost.worker);
    endGhostWorker(ghost.spare);
    ghost.worker = ghost.spare = null;
    ghost.recording = null;
    showGhostPanel(false);
    ghostRefused(reason);
  }

  var dataSetOfPlayer = null;
  function playerDataSet() {
    if (dataSetOfPlayer === null) dataSetOfPlayer = Module.UTF8ToString(Module._meridoka_web_data_set());
    return dataSetOfPlayer;
  }

  function showGhostPanel(on) {
    ghostPanel.hidden = !on;
    document.body.classList.toggle('racing', on && !ghost.hidden);
    drawSoon();
  }

  function setGhostHidden(hidden) {
    ghost.hidden = hidden;
    stored.set('ghostHidden', hidden ? '1' : '0');
    ghostPanel.classList.toggle('collapsed', hidden);
    ghostHide.firstChild.textContent = hidden ? 'show ghost (' : 'hide ghost (';
    ghostHide.setAttribute('aria-pressed', String(hidden));
    document.body.classList.toggle('racing', !ghostPanel.hidden && !hidden);
    ghost.frameDrawn = false;
    drawSoon();
    showGhostSoon();
  }
  ghostHide.addEventListener('click', function () {
    setGhostHidden(!ghost.hidden);
    canvas.focus();
  });

  var showGhostSoon = atNextFrame(function () { showGhost(); });

  // Its picture and the two lines under it: "ghost 1230 pts" and "level 3" (", behind 2.5 s"
  // when it is behind), "finished" at its game's end, or why it stopped.
  function showGhost() {
    var worker = ghost.worker;
    if (!worker || !worker.shown) return;
    var shown = worker.shown;
    var caption;
    if (shown.state === 3) {
      caption = 'ghost stopped\n' + shown.note;
    } else if (shown.state === 2) {
      caption = 'ghost ' + shown.points + ' pts\nfinished';
    } else {
      caption = 'ghost ' + shown.points + ' pts\nlevel ' + shown.level;
      var behind = ghost.playerPolls - shown.polls;
      if (behind * POLL_MS > 100) caption += ', behind ' + (behind * POLL_MS / 1000).toFixed(1) + ' s';
    }
    if (caption !== ghost.caption) {
      ghost.caption = caption;
      ghostCaption.textContent = caption;
    }
    if (!ghost.frameDrawn && worker.frame && !ghost.hidden) {
      ghost.frameDrawn = true;
      ghostContext.putImageData(new ImageData(new Uint8ClampedArray(worker.frame.buffer), WIDTH, HEIGHT), 0, 0);
    }
  }

  // The player's game: its start, its end, and its polls since its start (from ghost.h's feed
  // in front of the recorder), told to the worker once a turn of the page, at the game's sleep.
  // Called from the player's game: whatever goes wrong with the ghost ends the race, never the
  // game.
  function guarded(body) {
    return function () {
      try {
        body.apply(null, arguments);
      } catch (error) {
        console.error(error);
        endRace('The ghost stopped: ' + error.message);
      }
    };
  }
  page.ghostGame = guarded(function (started) {
    if (!ghost.wanted || ghost.refusal) return;
    if (!started) {
      // The race stands where it ended; the next game races a fresh ghost.
      if (ghost.recording) ghost.spare = startGhostWorker();
      return;
    }
    if (ghost.racing || ghost.spare) {
      endGhostWorker(ghost.worker);
      ghost.worker = ghost.spare;
      ghost.spare = null;
    }
    ghost.racing = true;
    ghost.told = false;
    ghost.playerPolls = 0;
    ghost.caption = '';
    ghost.frameDrawn = false;
    ghostContext.fillRect(0, 0, WIDTH, HEIGHT);
    if (!ghost.worker) {
      // Its recording is still on the way: the race waits for it, and says so.
      ghostCaption.textContent = ghost.caption = 'ghost\nstarting';
    } else if (ghost.worker.shown && ghost.worker.shown.state === 3) {
      return endRace('Ghost refused: ' + ghost.worker.shown.note);
    } else if (ghost.worker.started) {
      checkGhost();
      if (!ghost.racing) return;
    }
    document.body.dataset.ghost = 'racing';
    showGhostPanel(true);
    setGhostHidden(ghost.hidden);
  });
  page.ghostPolls = guarded(function (polls, quiet) {
    ghost.playerPolls = polls;
    if (!ghost.racing) return;
    var queued = ghost.pace !== null;
    ghost.pace = { polls: polls, quiet: quiet, at: performance.timeOrigin + performance.now() };
    if (!queued) queueMicrotask(sendPace);
  });
  function sendPace() {
    var pace = ghost.pace;
    ghost.pace = null;
    if (ghost.racing && ghost.worker) ghost.worker.worker.postMessage(pace);
    showGhostSoon();
  }

  // Which ghost the page was opened with; its recording is fetched, or taken from the tab's
  // storage, as the game starts.
  function ghostWanted() {
    var named = params.get('ghost');
    if (named === 'none' || params.get('replay')) return null;
    if (named === 'opened') {
      return Promise.resolve().then(function () {
        var text = window.sessionStorage.getItem('meridoka.ghost');
        if (text === null) throw new Error('the recording opened is gone');
        return { text: text, from: 'the recording opened' };
      });
    }
    if (named) return fetchGhost(named, 'the recording ' + named);
    if (challengeDay && window.meridokaSharing) return dayBest();
    return null;
  }

  function fetchGhost(address, from) {
    var url;
    try {
      url = new URL(address, window.location.href);
    } catch (e) {
      return Promise.reject(new Error(from + ' is no address'));
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return Promise.reject(new Error(from + ' is no web address'));
    return fetch(url.href, { cache: 'no-store' }).then(function (answer) {
      if (!answer.ok) throw new Error('cannot fetch ' + from + ' (' + answer.status + ')');
      return answer.text();
    }).then(function (text) { return { text: text, from: from }; });
  }

  // The day's best game on the ranking server, of the data set the page plays with.
  function dayBest() {
    return window.meridokaSharing.server().then(function (base) {
      if (!base) throw new Error('no ranking server named');
      var ranking = base + 'api/rankings/' + encodeURIComponent(playerDataSet()) + '?day=' +
        encodeURIComponent(challengeDay) + '&limit=1';
      return fetch(ranking, { cache: 'no-store' }).then(function (answer) {
        if (!answer.ok) throw new Error("the day's ranking did not come (" + answer.status + ')');
        return answer.json();
      }).then(function (body) {
        if (!body || !Array.isArray(body.rows)) throw new Error("the day's ranking does not read");
        if (!body.rows.length) throw new Error("nobody has played today's challenge yet");
        var row = body.rows[0];
        if (typeof row.recording !== 'string' || row.recording.indexOf('/recordings/') !== 0) {
          throw new Error("the day's best game has no recording");
        }
        return fetchGhost(new URL(row.recording.slice(1), base).href, "the day's best game");
      });
    });
  }

  function beginGhost() {
    var wanted = ghostWanted();
    if (!wanted) return;
    ghost.wanted = true;
    document.body.dataset.ghost = 'fetching';
    wanted.then(function (got) { ghostRecording(got.text, got.from); }).catch(function (error) {
      ghostRefused('No ghost: ' + error.message);
    });
  }

  // ---- Files ----------------------------------------------------------------------------------

  // The shared ranking's answers are a note on the page.
  function tellShared(news) {
    console.log('meridoka: ' + news);
    showNote(challengeDay ? "the day's challenge, " + challengeDay + ' - ' + news : news, 8000);
  }

  // meridoka-YYYYMMDD-HHMMSS.png, as the window names its screenshots; a second one within the
  // same second gets "-2", "-3", ...
  var lastStamp = '', sameStamp = 1;
  function stampedName(suffix) {
    var now = new Date();
    function two(n) { return (n < 10 ? '0' : '') + n; }
    var stamp = 'meridoka-' + now.getFullYear() + two(now.getMonth() + 1) + two(now.getDate()) + '-' +
      two(now.getHours()) + two(now.getMinutes()) + two(now.getSeconds());
    sameStamp = stamp === lastStamp ? sameStamp + 1 : 1;
    lastStamp = stamp;
    return stamp + (sameStamp > 1 ? '-' + sameStamp : '') + suffix;
  }

  function offer(blob, name) {
    var link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(link.href); }, 60000);
    showNote('saved ' + name, 3000);
  }

  var persistTimer = 0;
  function persistSoon() {
    if (persistTimer) return;
    persistTimer = setTimeout(persistNow, 100);
  }
  function persistNow(done) {
    if (persistTimer) clearTimeout(persistTimer);
    persistTimer = 0;
    if (!Module.FS || !Module.FS.syncfs) return;
    Module.FS.syncfs(false, function (error) {
      if (error) showNote('could not keep the files in the browser (' + error + ')', 6000);
      document.body.dataset.persisted = String(Number(document.body.dataset.persisted || 0) + 1);
      if (done) done();
    });
  }
  window.addEventListener('pagehide', function () { persistNow(); });
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'hidden') persistNow();
  });

  function scorePath() {
    var path = Module.UTF8ToString(Module._meridoka_web_score_path());
    return path || HOME + '/data/meridoka/meridoka.scr';
  }

  function writeHomeFile(path, bytes) {
    var folder = path.substring(0, path.lastIndexOf('/'));
    Module.FS.mkdirTree(folder);
    Module.FS.writeFile(path, bytes);
  }

  function readFiles(files, each) {
    return Promise.all(Array.prototype.map.call(files, function (file) {
      return file.arrayBuffer().then(function (buffer) { each(file, new Uint8Array(buffer)); });
    }));
  }

  // The files take effect at the next start, as a new data set or score file would.
  function restartWith(message) {
    persistNow(function () {
      showNote(message, 0);
      setTimeout(function () { window.location.reload(); }, 600);
    });
  }

  function importScoreFile(files) {
    if (!files.length) return;
    readFiles([files[0]], function (file, bytes) { writeHomeFile(scorePath(), bytes); })
      .then(function () { restartWith('score file imported; starting again'); });
  }

  // A data set of the player's own: its files replace the default set's of the same names.
  function loadDataSet(files) {
    if (!files.length) return;
    readFiles(files, function (file, bytes) {
      writeHomeFile(HOME + '/dataset/' + file.name.toLowerCase(), bytes);
    }).then(function () { restartWith('data set loaded; starting again'); });
  }

  function useDefaultData() {
    var folder = HOME + '/dataset';
    try {
      Module.FS.readdir(folder).forEach(function (name) {
        if (name !== '.' && name !== '..') Module.FS.unlink(folder + '/' + name);
      });
    } catch (e) {
      // no data set of the player's own
    }
    restartWith('the default data set; starting again');
  }

  // A recording, chosen or dropped, plays at the next start; one chosen to race is the ghost of
  // the next start (either kept for this tab only, under `kept`, and named so in the address).
  function startAgainWithRecording(file, kept, name, value) {
    file.text().then(function (text) {
      try {
        window.sessionStorage.setItem(kept, text);
      } catch (e) {
        showNote('the recording is too large to keep', 6000);
        return;
      }
      var url = new URL(window.location.href);
      url.searchParams.delete('replay');
      url.searchParams.set(name, value);
      window.location.href = url.toString();
    });
  }
  function playRecording(file) { startAgainWithRecording(file, 'meridoka.replay', 'replay', 'dropped'); }
  function raceRecording(file) { startAgainWithRecording(file, 'meridoka.ghost', 'ghost', 'opened'); }

  document.getElementById('import').addEventListener('change', function (event) {
    importScoreFile(event.target.files);
  });
  document.getElementById('dataset-folder').addEventListener('change', function (event) {
    loadDataSet(event.target.files);
  });
  document.getElementById('dataset-files').addEventListener('change', function (event) {
    loadDataSet(event.target.files);
  });
  document.getElementById('replay').addEventListener('change', function (event) {
    if (event.target.files.length) playRecording(event.target.files[0]);
  });
  document.getElementById('race').addEventListener('change', function (event) {
    if (event.target.files.length) raceRecording(event.target.files[0]);
  });
  document.addEventListener('dragover', function (event) { event.preventDefault(); });
  document.addEventListener('drop', function (event) {
    event.preventDefault();
    var files = event.dataTransfer.files;
    if (!files.length) return;
    if (files.length === 1 && /\.replay$/i.test(files[0].name)) playRecording(files[0]);
    else if (files.length === 1 && /\.scr$/i.test(files[0].name)) importScoreFile(files);
    else loadDataSet(files);
  });

  // ---- The menu -------------------------------------------------------------------------------

  var actions = {
    challenge: function () {
      var url = new URL(window.location.href);
      url.searchParams.set('challenge', '1');
      url.searchParams.delete('replay');
      window.location.href = url.toString();
    },
    fullscreen: toggleFullscreen,
    scale: nextScale,
    mute: function () { hostKey('mute'); },
    screenshot: function () { hostKey('screenshot'); },
    recording: function () { hostKey('recording'); },
    export: function () {
      var path = scorePath();
      try {
        page.download(path);
      } catch (e) {
        showNote('no score file yet', 3000);
      }
    },
    'default-data': useDefaultData,
    pads: function () {
      if (padsOn) {
        stored.set('pads', '0');
        restartWith('pads off; starting again');
      } else {
        stored.set('pads', '1');
        listenForPads();
        showNote('pads on: press a button on the pad', 3000);
      }
    },
    touch: function () {
      stored.set('touch', touchShown() ? '0' : '1');
      showTouch(!touchShown());
    },
  };
  // The host's keys, from the one table of them (platform/kit/hostkeys.h, through the page's
  // program): the menu presses them and names them.
  var hostKeys = [];
  function learnHostKeys() {
    hostKeys = JSON.parse(Module.UTF8ToString(Module._meridoka_web_host_keys()));
    Array.prototype.forEach.call(document.querySelectorAll('[data-key-of]'), function (label) {
      label.textContent = hostKeys.filter(function (key) {
        return key.action === label.dataset.keyOf;
      }).map(function (key) { return key.name; }).join(', ');
    });
  }
  function hostKey(action) {
    var key = hostKeys.filter(function (each) { return each.action === action; })[0];
    if (key && Module._meridoka_web_key) sendKey(key.code, key.code, key.modifiers);
  }
  menuButton.addEventListener('click', function () {
    menu.hidden = !menu.hidden;
    menuButton.setAttribute('aria-expanded', String(!menu.hidden));
  });
  menu.addEventListener('click', function (event) {
    var what = event.target.closest('[data-do]');
    if (!what) return;
    actions[what.dataset.do]();
    menu.hidden = true;
    canvas.focus();
  });
  document.getElementById('mute-name').textContent = muted ? 'off' : 'on';
  document.getElementById('scale-name').textContent = SCALE_MODES[scale];

  // ---- Keys -----------------------------------------------------------------------------------

  // The keys seen going down in this page: a key already held when the page got the keyboard
  // sends only its repeats, which are no presses.
  var down = new Set();

  function modifiers(event) {
    // AltGr types a character of the layout (Windows reports it as Ctrl and Alt as well).
    var altGraph = event.getModifierState && event.getModifierState('AltGraph');
    return (event.shiftKey ? 1 : 0) | (event.ctrlKey && !altGraph ? 2 : 0) |
      (event.altKey && !altGraph ? 4 : 0) | (event.metaKey ? 8 : 0) | (event.repeat ? 16 : 0);
  }

  window.addEventListener('keydown', function (event) {
    sound.start();
    if (exited !== null) {
      window.location.reload();
      return;
    }
    if (event.target.tagName === 'INPUT') return;
    if (event.repeat && !down.has(event.code)) {
      if (takesKey(event)) event.preventDefault();
      return;
    }
    down.add(event.code);
    if (!Module._meridoka_web_key) return;
    if (sendKey(event.code, event.key, modifiers(event))) event.preventDefault();
  });
  window.addEventListener('keyup', function (event) { down.delete(event.code); });
  window.addEventListener('blur', function () { down.clear(); });

  // The keys the page keeps from the browser even while they mean nothing to the game yet.
  function takesKey(event) {
    return /^(Arrow|Numpad|Space|Tab|Backspace)/.test(event.code) ||
      hostKeys.some(function (key) { return key.code === event.code; });
  }

  // ---- Touch ----------------------------------------------------------------------------------

  // The touch buttons, by the number the page host knows them by (main.cpp).
  var TOUCH_KEYS = { left: 0, right: 1, turn: 2, down: 3, drop: 4, pause: 5, 'return': 6 };
  var TOUCH_TYPES = { yes: 'y', no: 'n' };
  var REPEATS = { left: true, right: true, down: true };

  function touchShown() { return !touch.hidden; }
  function showTouch(on) {
    touch.hidden = !on;
    document.body.classList.toggle('touch', on);
    keyboard.hidden = !(on && nameEntry);
    drawSoon();
  }
  var coarse = window.matchMedia && window.matchMedia('(pointer: coarse)').matches;
  showTouch(params.get('touch') === '1' || stored.get('touch', coarse ? '1' : '0') === '1');

  function pressTouchKey(name) {
    if (!Module._meridoka_web_touch) return;
    if (name in TOUCH_TYPES) call('meridoka_web_type', TOUCH_TYPES[name].charCodeAt(0));
    else call('meridoka_web_touch', TOUCH_KEYS[name]);
  }

  Array.prototype.forEach.call(touch.querySelectorAll('button'), function (button) {
    var timer = 0;
    function release() {
      if (timer) clearTimeout(timer);
      timer = 0;
    }
    button.addEventListener('pointerdown', function (event) {
      event.preventDefault();
      sound.start();
      if (exited !== null) return window.location.reload();
      var name = button.dataset.key;
      pressTouchKey(name);
      if (!REPEATS[name]) return;
      // Held, it repeats as a key would.
      var again = function () {
        pressTouchKey(name);
        timer = setTimeout(again, 50);
      };
      release();
      timer = setTimeout(again, 250);
    });
    button.addEventListener('pointerup', release);
    button.addEventListener('pointercancel', release);
    button.addEventListener('pointerleave', release);
  });

  // The on-screen keyboard of the name entry: what a name accepts, erase and return.
  'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -.!?'.split('').concat(['BS', 'RET']).forEach(function (key) {
    var button = document.createElement('button');
    button.textContent = key === ' ' ? 'SPC' : key;
    button.dataset.type = key === 'BS' ? '8' : key === 'RET' ? '13' : String(key.charCodeAt(0));
    keyboard.appendChild(button);
  });
  keyboard.addEventListener('pointerdown', function (event) {
    var button = event.target.closest('button');
    if (!button) return;
    event.preventDefault();
    call('meridoka_web_type', Number(button.dataset.type));
  });
  // A tap on the picture is "any key" where the game waits for one: a space, which every wait
  // for any key takes and the RETRY question ignores. Never at the first start's question
  // (where any key but Y is no) or in the name entry.
  canvas.addEventListener('pointerdown', function () {
    sound.start();
    canvas.focus();
    if (exited !== null) return window.location.reload();
    if (waitingForKey && !nameEntry && document.body.dataset.question !== '1' && Module._meridoka_web_type) {
      call('meridoka_web_type', 32);
    }
  });

  // ---- Pads -------------------------------------------------------------------------------------

  var padTimer = 0;
  var padLast = '';
  function readPads() {
    var pads = navigator.getGamepads ? navigator.getGamepads() : [];
    var buttons = 0, x = 0, y = 0, count = 0;
    for (var i = 0; i < pads.length; i++) {
      var pad = pads[i];
      if (!pad || !pad.connected) continue;
      if (count === 0 && pad.axes.length >= 2) {
        x = pad.axes[0];
        y = pad.axes[1];
      }
      count++;
      for (var b = 0; b < pad.buttons.length && b < 32; b++) {
        if (pad.buttons[b].pressed) buttons |= 1 << b;
      }
    }
    var state = buttons + ':' + x.toFixed(3) + ':' + y.toFixed(3);
    if (state !== padLast && Module._meridoka_web_pad) {
      padLast = state;
      call('meridoka_web_pad', buttons >>> 0, x, y);
    }
    if (count === 0) {
      clearInterval(padTimer);
      padTimer = 0;
    }
  }
  // The pads are read only while one is plugged in (8 ms apart, as the window reads them). A
  // page that listens for pads has the browser look for them all the time (about 2% of a core
  // here), so the page listens only once the player has asked for pads (the menu, ?pad=1); the
  // choice is kept.
  var padsOn = false;
  function listenForPads() {
    if (padsOn) return;
    padsOn = true;
    document.getElementById('pads-name').textContent = 'on';
    window.addEventListener('gamepadconnected', padConnected);
    var pads = navigator.getGamepads ? navigator.getGamepads() : [];
    for (var i = 0; i < pads.length; i++) if (pads[i]) padConnected();
  }
  function padConnected() {
    sound.start();
    if (!padTimer) padTimer = setInterval(readPads, 8);
  }


  // ---- Sound ----------------------------------------------------------------------------------

  // The audio worklet starts at the first key or touch, as browsers require; until then, and
  // wherever there is no audio, the samples go nowhere and the game's clock runs on regardless.
  var sound = {
    context: null,
    node: null,
    starting: false,
    captureWaiters: [],
    start: function () {
      if (this.starting || !window.AudioContext || !window.AudioWorkletNode) return;
      this.starting = true;
      var self = this;
      var audio;
      try {
        audio = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
      } catch (e) {
        return;
      }
      audio.audioWorklet.addModule('worklet.js').then(function () {
        var node = new AudioWorkletNode(audio, 'meridoka-beeper', { outputChannelCount: [1] });
        node.connect(audio.destination);
        node.port.onmessage = function (event) {
          if (event.data.captured) {
            var waiters = self.captureWaiters;
            self.captureWaiters = [];
            waiters.forEach(function (resolve) { resolve(event.data.captured); });
          }
        };
        self.context = audio;
        self.node = node;
        document.body.dataset.sound = 'ready';
        // Started by a key or a touch; from then on it runs when there is something to play.
        audio.suspend();
      }).catch(function (error) {
        console.error('meridoka: no sound (' + error + ')');
      });
    },
    // The worklet runs only while there is something to play: a second after the last samples
    // the context is suspended (a running one costs the audio thread a wake-up every few
    // milliseconds), and the next samples resume it.
    idleTimer: 0,
    play: function (samples) {
      if (!this.node || this.context.state === 'closed') return;
      var copy = new Int16Array(samples);
      this.node.port.postMessage({ samples: copy }, [copy.buffer]);
      if (this.context.state === 'suspended') this.context.resume();
      var self = this;
      if (this.idleTimer) clearTimeout(this.idleTimer);
      this.idleTimer = setTimeout(function () {
        self.idleTimer = 0;
        if (self.context.state === 'running') self.context.suspend();
      }, 1000);
    },
    // For checks: from now on the worklet keeps what it plays; take() gives what it kept so far.
    capture: function () {
      if (this.node) this.node.port.postMessage({ capture: 'start' });
      return !!this.node;
    },
    take: function () {
      var self = this;
      return new Promise(function (resolve) {
        self.captureWaiters.push(resolve);
        self.node.port.postMessage({ capture: 'take' });
      });
    },
  };
  window.meridokaSound = sound;

  // ---- PNG ------------------------------------------------------------------------------------

  var crcTable = null;
  function crc32(bytes) {
    if (!crcTable) {
      crcTable = new Uint32Array(256);
      for (var n = 0; n < 256; n++) {
        var c = n;
        for (var k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
        crcTable[n] = c >>> 0;
      }
    }
    var crc = 0xFFFFFFFF;
    for (var i = 0; i < bytes.length; i++) crc = crcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >>> 8);
    return (crc ^ 0xFFFFFFFF) >>> 0;
  }

  function chunk(type, data) {
    var out = new Uint8Array(12 + data.length);
    var view = new DataView(out.buffer);
    view.setUint32(0, data.length);
    for (var i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
    out.set(data, 8);
    view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
    return out;
  }

  // The frame as a 640 x 400 RGB PNG (the screenshot the window writes), compressed by the
  // browser's own deflate.
  function encodePng(rgba) {
    var rows = new Uint8Array(HEIGHT * (1 + WIDTH * 3));
    for (var y = 0, o = 0, i = 0; y < HEIGHT; y++) {
      rows[o++] = 0;
      for (var x = 0; x < WIDTH; x++, i += 4) {
        rows[o++] = rgba[i];
        rows[o++] = rgba[i + 1];
        rows[o++] = rgba[i + 2];
      }
    }
    var header = new Uint8Array(13);
    var view = new DataView(header.buffer);
    view.setUint32(0, WIDTH);
    view.setUint32(4, HEIGHT);
    header.set([8, 2, 0, 0, 0], 8);
    var compressed = new Response(new Blob([rows]).stream()
      .pipeThrough(new CompressionStream('deflate'))).arrayBuffer();
    return compressed.then(function (data) {
      var signature = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]);
      return new Blob([signature, chunk('IHDR', header), chunk('IDAT', new Uint8Array(data)),
        chunk('IEND', new Uint8Array(0))]);
    });
  }

  // ---- Start --------------------------------------------------------------------------------

  // The game's own items from ?args= (as on the command line: /SPEED=200 /NEXT=0).
  var items = (params.get('args') || '').split(/\s+/).filter(function (item) { return item; });
  Module.arguments = items;

  function load() {
    draw();
    var script = document.createElement('script');
    script.src = 'meridoka.js';
    document.body.appendChild(script);
  }

  if (params.get('pad') === '1' || stored.get('pads', '0') === '1') listenForPads();

  function start() {
    var replay = params.get('replay');
    if (replay === 'dropped') {
      Module.replayText = window.sessionStorage.getItem('meridoka.replay') || '';
      Module.arguments = ['--replay', '/tmp/meridoka.replay'];
      load();
    } else if (replay) {
      fetch(replay).then(function (answer) {
        if (!answer.ok) throw new Error(answer.status + ' ' + answer.statusText);
        return answer.text();
      }).then(function (text) {
        Module.replayText = text;
        Module.arguments = ['--replay', '/tmp/meridoka.replay'];
        load();
      }).catch(function (error) {
        showNote('cannot fetch the recording ' + replay + ' (' + error.message + ')', 0);
      });
    } else if (params.get('challenge') === '1' && window.meridokaSharing) {
      playChallenge();
    } else {
      // Added for the shared ranking: the results an earlier visit could not send go now.
      if (window.meridokaSharing) window.meridokaSharing.retry(tellShared);
      load();
    }
  }

  // The day's challenge (?challenge=1): every game of the visit starts on the day's clock of
  // the ranking server, so that everyone plays the day's blocks, and its results go to that
  // server's table of the day as every shared result goes. The page's title says so all along.
  var challengeDay = '';
  var challengeSeconds = null;
  function playChallenge() {
    window.meridokaSharing.challenge().then(function (challenge) {
      challengeDay = challenge.day;
      challengeSeconds = challenge.seconds;
      document.body.dataset.challenge = challenge.day;
      document.title = "meridoka - the day's challenge, " + challenge.day;
      showNote("the day's challenge, " + challenge.day + ': the same blocks for everyone today', 8000);
      Module.arguments = ['--challenge-clock', String(challenge.seconds)].concat(items);
    }).catch(function (error) {
      showNote('no challenge today (' + error.message + '): a game of your own', 8000);
    }).then(function () {
      window.meridokaSharing.retry(tellShared);
      load();
    });
  }

  // The challenge is offered where there is a ranking server to give it.
  if (window.meridokaSharing) {
    window.meridokaSharing.server().then(function (base) {
      document.getElementById('challenge-entry').hidden = !base;
    });
  }

  // Offline play: the service worker keeps the page's files. A version of the page that came
  // while a game was played waits; it is taken here, at the next start, before the game is
  // loaded (the page starts again once under the new version).
  function takeWaitingVersionThen(go) {
    var workers = navigator.serviceWorker;
    if (!workers || !window.isSecureContext) return go();
    var gone = false;
    var once = function () {
      if (!gone) go();
      gone = true;
    };
    workers.register('service-worker.js').then(function (registration) {
      if (!registration.waiting || !workers.controller) return once();
      workers.addEventListener('controllerchange', function () {
        if (!gone) window.location.reload();
        gone = true;
      });
      registration.waiting.postMessage('take');
      setTimeout(once, 3000);  // a worker that does not answer keeps the version in use
    }).catch(function (error) {
      console.error('meridoka: no offline play (' + error + ')');
      once();
    });
  }
  takeWaitingVersionThen(start);
  canvas.focus();
})();
