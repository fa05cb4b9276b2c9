// The one PlaneScreen of the machine.
#include "machine/planescreen.h"

PlaneScreen gPlaneScreen{};
