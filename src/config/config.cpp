// UNBUILT: placeholder so the library links while this part is written. Replace it whole.
#include "config/config.h"
#include <cstdio>
#include <cstdlib>

GameConfig gConfig{};

#define UNBUILT(name) (std::fprintf(stderr, "unbuilt: %s\n", name), std::abort())

void resetGameConfig() { UNBUILT("resetGameConfig"); }
int applyConfigItem(const char*) { UNBUILT("applyConfigItem"); }
void cleanConfigLine(char*) { UNBUILT("cleanConfigLine"); }
int loadConfigFile() { UNBUILT("loadConfigFile"); }
int takeConfigNameFromCommandLine(int, char**) { UNBUILT("takeConfigNameFromCommandLine"); }
void applyCommandLineItems(int, char**, int) { UNBUILT("applyCommandLineItems"); }
void lowerSpeedMinToSpeed() { UNBUILT("lowerSpeedMinToSpeed"); }
