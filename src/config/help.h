// Saving the configuration, and the usage line with the four help pages.
#pragma once

#include <cstdio>

void saveConfiguration();
void writeConfigFile(std::FILE* stream);
void showUsage();
