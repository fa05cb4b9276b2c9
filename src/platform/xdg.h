// The user's folders named by the XDG base directory rules, for the files a program keeps of
// its own (the window's state, saved settings of an installed game).
#pragma once

#include <string>

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; empty when neither is set.
std::string xdgConfigHome();
// Creates the folder and every missing folder above it (mode 0700 for new ones). False when one
// cannot be created or is no folder.
bool makeFolders(const std::string& path);
