// Where the program's files live. A portable copy (the data set beside the program: the build
// folder, an unpacked archive) keeps every file where the game always kept it. An installed
// copy (the data set in the installed data folder, ../share/meridoka from the program) keeps
// each player's own files in the folders the desktop names for them (the XDG base folders).
#pragma once

#include <string>

#include "machine/xdg.h"

// ---- Portable or installed -------------------------------------------------------------------
// The installed data folder for a program at programPath: its directory joined with the install's
// relative data path, or "" when that is no folder or the data set lies beside the program (a
// portable copy). Looks at the file system; the answer for this program is installedDataFolder().
std::string installedDataFolderFor(const std::string& programPath);
// The same for this program, found once and kept.
const std::string& installedDataFolder();
inline bool installedCopy() { return !installedDataFolder().empty(); }

// The installed copy's folders for the player's files ("" for a portable copy). The score folder
// is $MERIDOKA_SCORE_DIR when set (a ranking shared by several players), else
// $XDG_DATA_HOME/meridoka; the settings folder is $XDG_CONFIG_HOME/meridoka. Not created here.
std::string playerScoreFolder();
// From now on the score files of every copy live in folder (a replay's private ranking).
void useScoreFolder(const std::string& folder);
std::string playerSettingsFolder();
// Creates the score folder when this is an installed copy and it is missing: private to the
// player (0700), or open to the group and others as the umask allows when it is a shared one.
void makeScoreFolder();
// Where F12 puts a screenshot: "" (the current directory) for a portable copy; for an installed
// one the pictures folder, else $XDG_DATA_HOME/meridoka.
std::string screenshotFolder();
