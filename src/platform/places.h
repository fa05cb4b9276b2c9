// Where the program's files live.
#pragma once

#include <string>

// A folder that holds the score files instead of the usual place (a replay's private ranking).
void useScoreFolder(const std::string& folder);
// The score folder in use, or "" for the program's own directory.
std::string playerScoreFolder();
// Where F12 and F8 put their files: "" for the current directory.
std::string screenshotFolder();
