// UNBUILT: placeholder so the library links while this part is written. Replace it whole.
#include "score/scores.h"
#include <cstdio>
#include <cstdlib>

ScoreTable gScores{};
std::string gScoreFilePath;

#define UNBUILT(name) (std::fprintf(stderr, "unbuilt: %s\n", name), std::abort())

void setDefaultScoreEntry(ScoreEntry&) { UNBUILT("setDefaultScoreEntry"); }
int loadScoreFile(const std::string&, int) { UNBUILT("loadScoreFile"); }
bool writeScoreFile() { UNBUILT("writeScoreFile"); }
