// UNBUILT: placeholder so the library links while this part is written. Replace it whole.
#include "rules/game.h"
#include <cstdio>
#include <cstdlib>



#define UNBUILT(name) (std::fprintf(stderr, "unbuilt: %s\n", name), std::abort())

int runTurn() { UNBUILT("runTurn"); }
