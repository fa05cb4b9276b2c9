// UNBUILT: placeholder so the library links while this part is written. Replace it whole.
#include "data/blocks.h"
#include <cstdio>
#include <cstdlib>

BlockTable gBlocks{};

#define UNBUILT(name) (std::fprintf(stderr, "unbuilt: %s\n", name), std::abort())

int loadBlockFile() { UNBUILT("loadBlockFile"); }
void freeBlockTable() { UNBUILT("freeBlockTable"); }
