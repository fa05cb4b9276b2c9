// UNBUILT: placeholder so the library links while this part is written. Replace it whole.
#include "flow/flow.h"
#include <cstdio>
#include <cstdlib>

std::string gProgramPath;

#define UNBUILT(name) (std::fprintf(stderr, "unbuilt: %s\n", name), std::abort())

int meridokaMain(int, char**) { UNBUILT("meridokaMain"); }
void onForcedExit(int) { UNBUILT("onForcedExit"); }
void drainKeys() { UNBUILT("drainKeys"); }
