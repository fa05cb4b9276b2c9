// The page's ghost: another game's recording replayed beside the player's game, in step with it.
//
// The game's state is global, so the ghost runs in a second instance of the page's program, in a
// Web Worker (ghost.js): the scripted machine plays the recording as fast as it goes up to its
// game's start, then makes a poll only when the player's game has made as many polls since its
// own start. The player's side (in front of the recorder) only tells the page its count of polls
// and never waits for the ghost, so a slow ghost falls behind and the player's game and its
// recording are the same as without a ghost.
#pragma once

#include <string>

#include "machine/host.h"

// The host in front of the player's recorder that tells the page (page.js) the polls the game
// has made since its start, the game's hint for the coming polls, and the game's start and end.
// It only passes every call on.
Host& ghostFeedOver(Host& top);

// The worker's side: plays the recording in `file` as the ghost, its pictures handed to the
// worker's script (Module.ghostPublish). Returns only when the recording cannot be played.
int ghostInPage(const std::string& program, const std::string& file);
