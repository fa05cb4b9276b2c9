// The one PlaneScreen of the machine.
#include "platform/planescreen.h"

PlaneScreen gPlaneScreen{};
