// The page's recordings: every game recorded as it is played (F8 downloads the recording so
// far; a ranked result keeps its recording beside the score file), and a recording played back
// in the page as `meridoka --replay` plays it in the window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class WebHost;

// Plays the game in the page with every run recorded, every game on the day's challenge clock
// when one is given. Returns the game's exit status.
int playRecordedInPage(WebHost& page, int argc, char** argv, std::optional<std::int64_t> challenge);

// Plays the recording at its own pace. The player's keys only steer it: 1, 2, 4 and 8 set the
// speed, Q and ESC end it, any other key pauses and goes on. Its ranking lives in a folder of
// its own: the player's score file is never touched.
int replayInPage(WebHost& page, const std::string& program, const std::string& file);
