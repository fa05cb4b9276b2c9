// Where the program's files live.
#include "platform/places.h"

namespace {
std::string gScoreFolderOverride;
}

void useScoreFolder(const std::string& folder) { gScoreFolderOverride = folder; }
std::string playerScoreFolder() { return gScoreFolderOverride; }
std::string screenshotFolder() { return ""; }
