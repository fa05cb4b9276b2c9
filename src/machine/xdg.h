// The user's folders named by the XDG base directory rules, for the files a program keeps of
// its own (the window's state, saved settings of an installed game).
#pragma once

#include <sys/types.h>

#include <string>

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; empty when neither is set.
std::string xdgConfigHome();
// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; empty when neither is set.
std::string xdgDataHome();
// The user's pictures folder as `xdg-user-dir PICTURES` names it (XDG_PICTURES_DIR in
// $XDG_CONFIG_HOME/user-dirs.dirs, "$HOME/..." expanded), or "" when none is set or it is the
// home folder itself (the answer of xdg-user-dir when no pictures folder is configured).
std::string userPicturesFolder();
// Creates the folder and every missing folder above it (mode 0700 for new ones, or the mode
// given, less the umask). A new folder asked to be open to its group, in a folder its group may
// write, is the group's to write whatever the umask, with that folder's group. False when one
// cannot be created or is no folder, or the run is confined to another folder (files.h).
bool makeFolders(const std::string& path, mode_t mode = 0700);
