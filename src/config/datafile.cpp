// UNBUILT: placeholder so the library links while this part is written. Replace it whole.
#include "config/datafile.h"
#include <cstdio>
#include <cstdlib>

std::FILE* gDataStream = nullptr;

#define UNBUILT(name) (std::fprintf(stderr, "unbuilt: %s\n", name), std::abort())

std::FILE* openDataFile(const char*, const char*) { UNBUILT("openDataFile"); }
bool findDataFile(const char*, char*) { UNBUILT("findDataFile"); }
