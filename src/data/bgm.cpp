// UNBUILT: placeholder so the library links while this part is written. Replace it whole.
#include "data/bgm.h"
#include <cstdio>
#include <cstdlib>



#define UNBUILT(name) (std::fprintf(stderr, "unbuilt: %s\n", name), std::abort())

void bgmPrintBanner() { UNBUILT("bgmPrintBanner"); }
void bgmStart() { UNBUILT("bgmStart"); }
int bgmReadEffectFile(const char*) { UNBUILT("bgmReadEffectFile"); }
int bgmStartEffect(int) { UNBUILT("bgmStartEffect"); }
int bgmWaitEffect() { UNBUILT("bgmWaitEffect"); }
void bgmShutdown() { UNBUILT("bgmShutdown"); }
bool bgmStarted() { UNBUILT("bgmStarted"); }
int bgmEffectCount() { UNBUILT("bgmEffectCount"); }
const std::uint16_t* bgmEffectTones(int, int*) { UNBUILT("bgmEffectTones"); }
