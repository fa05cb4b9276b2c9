// UNBUILT: placeholder so the library links while this part is written. Replace it whole.
#include "rules/game.h"
#include <cstdio>
#include <cstdlib>



#define UNBUILT(name) (std::fprintf(stderr, "unbuilt: %s\n", name), std::abort())

void landBlock(int, int) { UNBUILT("landBlock"); }
void drawEdge(int, int, int) { UNBUILT("drawEdge"); }
void redrawCell(int, int) { UNBUILT("redrawCell"); }
int clearRegions() { UNBUILT("clearRegions"); }
void markRegions() { UNBUILT("markRegions"); }
void markRegion(int, int) { UNBUILT("markRegion"); }
void unmarkRegion(int, int) { UNBUILT("unmarkRegion"); }
void settleCells() { UNBUILT("settleCells"); }
