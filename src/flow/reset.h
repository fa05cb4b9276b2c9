// The one owner of the game's state: every table, setting, screen and flag of the game and of
// its machine layer, put back as it is when the program starts.
#pragma once

// Puts every piece of the game's and the machine's state back to its start: the settings to
// their defaults, the well, the falling block and the generator's seed, the loaded tables
// (blocks, patterns, font, effects) freed, the ranking and its file's path forgotten, the
// PlaneScreen and the TextScreen blank, the drawing pen and colours, the history panel, a
// caught signal and the forced-exit handler, a confined write folder, the player's own folder
// for backups and a replay's score folder. A sound tick still running is stopped first, through the host installed; then the
// host is uninstalled, so the next run installs its own before the game calls the machine.
//
// Every test fixture starts from here, and so does a program that runs many games in one
// process (a checker replaying recordings). The signal catching, once installed, stays
// installed: only what it caught is forgotten. A state a host keeps of its own (its key buffer,
// its window, its script) is the host's to reset.
void resetGameState();
