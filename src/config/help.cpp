// UNBUILT: placeholder so the library links while this part is written. Replace it whole.
#include "config/help.h"
#include <cstdio>
#include <cstdlib>



#define UNBUILT(name) (std::fprintf(stderr, "unbuilt: %s\n", name), std::abort())

void saveConfiguration() { UNBUILT("saveConfiguration"); }
void writeConfigFile(std::FILE*) { UNBUILT("writeConfigFile"); }
void showUsage() { UNBUILT("showUsage"); }
