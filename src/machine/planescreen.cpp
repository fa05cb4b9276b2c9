// The one PlaneScreen of the machine.
#include "machine/planescreen.h"

PlaneScreen gPlaneScreen{};
std::uint64_t gPlaneWrites = 0;
bool gPlanesDiscardDrawing = false;
