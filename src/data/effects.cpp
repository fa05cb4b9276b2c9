// UNBUILT: placeholder so the library links while this part is written. Replace it whole.
#include "data/effects.h"
#include <cstdio>
#include <cstdlib>



#define UNBUILT(name) (std::fprintf(stderr, "unbuilt: %s\n", name), std::abort())

int loadEffectFile() { UNBUILT("loadEffectFile"); }
void playEffect(int) { UNBUILT("playEffect"); }
