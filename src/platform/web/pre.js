// The page's file system before the game starts. The data set, the glyphs and the character
// table come preloaded under /meridoka/share; the program itself is /meridoka/bin/meridoka (as
// an installed copy, so the player's files go to the home folder); the home folder lives in the
// browser's storage (IndexedDB) and is read back from it before the game starts.
Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  var home = '/home/player';
  FS.mkdirTree('/meridoka/bin');
  FS.symlink('/meridoka/bin/meridoka', '/proc/self/exe');
  // The ghost's worker (ghost.js) keeps nothing: its recording, and the player's own data set
  // when there is one, come from the page.
  if (Module.ghostText !== undefined) {
    FS.mkdirTree(home);
    ENV.HOME = home;
    FS.chdir(home);
    FS.writeFile('/tmp/ghost.replay', Module.ghostText);
    var names = Object.keys(Module.ghostDataSet || {});
    if (names.length) {
      FS.mkdirTree(home + '/dataset');
      names.forEach(function (name) { FS.writeFile(home + '/dataset/' + name, Module.ghostDataSet[name]); });
      ENV.MERIDOKA = home + '/dataset';
    }
    return;
  }
  FS.mkdirTree(home);
  FS.mount(IDBFS, {}, home);
  ENV.HOME = home;
  ENV.XDG_DATA_HOME = home + '/data';
  ENV.XDG_CONFIG_HOME = home + '/config';
  FS.chdir(home);
  addRunDependency('meridoka-storage');
  FS.syncfs(true, function (error) {
    if (error) Module.printErr('meridoka: the browser did not give back the saved files (' + error + ')');
    // A data set of the player's own is looked up before the default one.
    var own = home + '/dataset';
    try {
      if (FS.readdir(own).length > 2) ENV.MERIDOKA = own;
    } catch (e) {
      // none loaded
    }
    if (Module.replayText !== undefined) {
      FS.writeFile('/tmp/meridoka.replay', Module.replayText);
    }
    removeRunDependency('meridoka-storage');
  });
});
