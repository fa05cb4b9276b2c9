// Saving the configuration, and the usage line with the four help pages.
#pragma once

#include <cstdio>
#include <string>

void saveConfiguration();
void writeConfigFile(std::FILE* stream);
// Every setting in force, TITLE and BLOCKDEMO included, as "KEY=value" items separated by blanks.
std::string settingsInForce();
void showUsage();
