// A result kept for a later start, when it could not be written into its score file for certain
// (another copy held the file too long, a signal, a lock that cannot be taken, a full disk, a
// flush that failed). Each kept result is a file of its own in the player's own folder
// (pending-*.scr, see "Kept files" in machine/files.h), so any number of copies keep results at
// once without a lock; the start that ranks it into the score file removes it once the file
// holds it on the disk.
//
// The file names the score file it belongs to, by its path and (when it existed) its device and
// inode, so that a score file moved with its folder is still found; then come the rows as the
// score file holds them:
//   # /the/score/file/path.scr
//   = DEVICE INODE
//   050000 NAME         90/10/05 09:05:03   (CR LF)
// A file holds one row; one written by an older copy (one file for all its results) may hold
// several, and no identity line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "score/scores.h"

struct KeptResult {
    std::string scorePath;           // resolved, as the keeping copy named its score file
    bool hasIdentity = false;        // the score file existed when the result was kept
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::vector<ScoreEntry> rows;
};

inline constexpr std::size_t kKeptFileLimit = 64 * 1024;   // bytes read of a kept file
inline constexpr std::size_t kKeptRowsLimit = 1000;        // rows taken from one

std::string formatKeptResult(const KeptResult& kept);
// Reads a kept file; false when it is not one as formatKeptResult writes them (a foreign or
// damaged file: nothing is taken from it, and kept is left empty, so no row is ever made up).
// Every row must be whole.
bool parseKeptResult(const std::string& bytes, KeptResult& kept);
