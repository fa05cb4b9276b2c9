// UNBUILT: placeholder so the library links while this part is written. Replace it whole.
#include "data/graphics.h"
#include <cstdio>
#include <cstdlib>

PatternBank gPatterns{};
FontBank gFont{};

#define UNBUILT(name) (std::fprintf(stderr, "unbuilt: %s\n", name), std::abort())

int loadCharacterFile() { UNBUILT("loadCharacterFile"); }
int loadFontFile() { UNBUILT("loadFontFile"); }
std::uint8_t narrowRowFromWide(std::uint8_t, std::uint8_t) { UNBUILT("narrowRowFromWide"); }
void freePatternBank() { UNBUILT("freePatternBank"); }
void freeFontBank() { UNBUILT("freeFontBank"); }
