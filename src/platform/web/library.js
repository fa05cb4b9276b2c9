// The page host's calls into the browser. Each forwards to the page (page.js, Module.page),
// which owns the canvas, the audio worklet, the downloads and the storage.
mergeInto(LibraryManager.library, {
  // Gives the browser its turn for up to ms milliseconds (ms < 0: until woken). Module.wake()
  // (a key, a touch, a pad, the page's own calls) ends the sleep at once.
  meridoka_web_sleep__deps: ['$Asyncify'],
  // Only the game's own stack may wait. The page calls into the game (main.cpp's exported
  // functions) from its callbacks while the game sleeps; a wait reached from there (ours, or
  // the C library's fsync, which waits for the browser's storage) would take the place of the
  // game's sleep, which then never wakes right: every call into the game after it fails with
  // "memory access out of bounds". Such a call fails here at once instead, saying so.
  meridoka_web_sleep__postset:
    'var meridokaHandleSleep = Asyncify.handleSleep;' +
    'Asyncify.handleSleep = function (startAsync) {' +
    '  if (Asyncify.state === Asyncify.State.Normal && Asyncify.currData !== null) {' +
    '    throw new Error("meridoka: a call from the page waited while the game sleeps");' +
    '  }' +
    '  return meridokaHandleSleep(startAsync);' +
    '};',
  meridoka_web_sleep: function (ms) {
    // For the figures (bench/web/figures.js): how often the game wakes, and how long its thread
    // runs from a wake to its next sleep.
    var wakes = Module.wakes;
    var now = performance.now();
    if (!wakes) {
      wakes = Module.wakes = { count: 0, busyMs: 0, since: now, awake: now, seconds: 0,
        restart: function () { this.count = 0; this.busyMs = 0; this.since = performance.now(); } };
    }
    wakes.busyMs += now - wakes.awake;
    return Asyncify.handleSleep(function (wakeUp) {
      var done = false;
      var timer = 0;
      var finish = function () {
        if (done) return;
        done = true;
        if (timer) clearTimeout(timer);
        Module.wake = null;
        wakes.count++;
        wakes.awake = performance.now();
        wakes.seconds = (wakes.awake - wakes.since) / 1000;
        wakeUp();
      };
      if (ms >= 0) timer = setTimeout(finish, ms);
      Module.wake = finish;
      if (Module.wakePending) {
        Module.wakePending = false;
        finish();
      }
    });
  },

  // The clock the server dealt for the game that starts now and its ticket, as "SECONDS TICKET"
  // into buffer (size bytes), or "" when the page has none (sharing.js).
  meridoka_web_ticket: function (buffer, size) {
    var dealt = window.meridokaSharing ? window.meridokaSharing.takeTicket() : null;
    stringToUTF8(dealt ? dealt.seconds + ' ' + dealt.ticket : '', buffer, size);
  },

  // The frame as 640 x 400 RGBA bytes at ptr.
  meridoka_web_show: function (ptr) {
    Module.page.show(HEAPU8.subarray(ptr, ptr + 640 * 400 * 4));
  },

  // count samples of the beeper (signed 16-bit) at ptr, the next ones to play.
  meridoka_web_audio: function (ptr, count) {
    Module.page.audio(HEAP16.subarray(ptr >> 1, (ptr >> 1) + count));
  },

  // The frame as 640 x 400 RGBA bytes at ptr, as the PNG file the player downloads.
  meridoka_web_screenshot: function (ptr) {
    Module.page.screenshot(HEAPU8.slice(ptr, ptr + 640 * 400 * 4));
  },

  // Offers the file at path (in the page's file system) as a download.
  meridoka_web_download: function (path) {
    Module.page.download(UTF8ToString(path));
  },

  // What the page shows around the picture: the name entry's keyboard, the mute sign, a note.
  meridoka_web_state: function (nameEntry, muted, note) {
    Module.page.state(nameEntry !== 0, muted !== 0, UTF8ToString(note));
  },

  // A host key the page carries out, by its action's name (platform/kit/hostkeys.h):
  // "fullscreen", "scale".
  meridoka_web_action: function (action) {
    Module.page.action(UTF8ToString(action));
  },

  // Whether the game waits for a key (a question, a table, the end of a game).
  // data-waits counts the waits, so that one can be told from the next.
  meridoka_web_waiting: function (waiting) {
    document.body.dataset.waiting = waiting ? '1' : '0';
    if (waiting) document.body.dataset.waits = String(Number(document.body.dataset.waits || 0) + 1);
    if (Module.page.waiting) Module.page.waiting(waiting !== 0);
  },

  // The game has ended with the status (its last picture stays in the page).
  meridoka_web_ended: function (status) {
    Module.page.ended(status);
  },

  // A recording kept with a ranked result, for the shared ranking (added with sharing.js).
  meridoka_web_kept: function (text) {
    if (Module.page.kept) Module.page.kept(UTF8ToString(text));
  },

  // The player's files have changed: they go to the browser's storage.
  meridoka_web_persist: function () {
    Module.page.persist();
  },

  // The ghost (ghost.h): the player's polls since the game's start with the game's hint for the
  // coming ones, and the game's start (1) and end (0), to the page (page.js).
  meridoka_web_ghost_polls: function (polls, quiet) {
    if (Module.page.ghostPolls) Module.page.ghostPolls(polls, quiet);
  },
  meridoka_web_ghost_game: function (started) {
    if (Module.page.ghostGame) Module.page.ghostGame(started !== 0);
  },
  // The ghost's own side, in its worker (ghost.js): its game has started; what it shows now
  // (the frame as 640 x 400 RGBA bytes at ptr, or 0 when it has not changed).
  meridoka_web_ghost_started: function (dataSet, seedSeconds) {
    Module.ghostStarted(UTF8ToString(dataSet), seedSeconds);
  },
  meridoka_web_ghost_publish: function (state, polls, points, level, note, ptr) {
    Module.ghostPublish(state, polls, points, level, UTF8ToString(note),
      ptr ? HEAPU8.slice(ptr, ptr + 640 * 400 * 4) : null);
  },
});
