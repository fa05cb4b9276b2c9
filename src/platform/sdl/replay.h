// The window program's recordings: every game recorded as it is played, and
// `meridoka --replay FILE`, which watches one in the window (`--verify FILE`, the check of the
// score it claims, is platform/replay/check.h).
#pragma once

#include <string>
#include <vector>

class SdlHost;

// Plays the game in the window with every run recorded (F8 saves the recording so far; a ranked
// result keeps its recording beside the score file). Returns the game's exit status.
int playRecorded(SdlHost& window, int argc, char** argv);

// Plays the recording in the window at its own pace. The player's keys only steer the replay:
// 1, 2, 4 and 8 set the speed, Q and ESC end it, any other key pauses and goes on. The replay's
// ranking lives in a folder of its own: the player's score file is never touched.
int replayInWindow(SdlHost& window, const std::string& program, const std::string& file);
