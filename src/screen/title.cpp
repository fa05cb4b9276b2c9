// UNBUILT: placeholder so the library links while this part is written. Replace it whole.
#include "screen/screens.h"
#include <cstdio>
#include <cstdlib>



#define UNBUILT(name) (std::fprintf(stderr, "unbuilt: %s\n", name), std::abort())

int showTitle() { UNBUILT("showTitle"); }
