// UNBUILT: placeholder so the library links while this part is written. Replace it whole.
#include "screen/gamescreen.h"
#include <cstdio>
#include <cstdlib>

HistoryPanel gHistory{};
const char* const kAuthorLine = "";

#define UNBUILT(name) (std::fprintf(stderr, "unbuilt: %s\n", name), std::abort())

void drawGameScreen() { UNBUILT("drawGameScreen"); }
void addScore(std::int16_t) { UNBUILT("addScore"); }
void pushHistory(const char*) { UNBUILT("pushHistory"); }
void clearHistory() { UNBUILT("clearHistory"); }
