// The ScoreTable, the ten best results of this configuration, and the score file.
#pragma once

#include <cstdint>
#include <string>

#include "machine/files.h"

inline constexpr int kScoreRows = 10;

struct ScoreEntry {
    std::int16_t score;   // tens of points
    char name[13];
    char date[9];
    char time[9];
};

struct ScoreTable {
    ScoreEntry rows[kScoreRows];   // row 0 the best
};

extern ScoreTable gScores;
// The score file's path, formed anew by every loadScoreFile.
extern std::string gScoreFilePath;

void setDefaultScoreEntry(ScoreEntry& entry);
// The ranking, its file's path and what was last seen of the file, as before the first read.
void resetScoreState();
// Reads the score file beside the program; ask 1 at start-up (progress, the create question,
// and the results kept from an earlier run ranked in). A file found bad beside a good backup
// reads as the backup. 0 ready, 1 the program must end (message printed).
// notice: what to tell the player when another copy holds the file for a second or two (at the
// start, a line on the console is told in any case).
int loadScoreFile(const std::string& programPath, int ask, void (*notice)() = nullptr);
// Ranks result into table by the game's rule: above the first row with a lower score, so that
// rows of an equal score stay above it; the rows below move down and the last one goes. Returns
// the result's row, or -1 (table unchanged) when no row is lower.
int rankResult(ScoreTable& table, const ScoreEntry& result);
// Records a finished result in the score file without losing a row of anyone else's: under the
// file's lock it is read again, and when another copy of the game has written it since this
// one last read it, the result is ranked into the rows now there instead. gScores becomes the
// ranking written (or, when the write failed, the one that should have been). The wait for the
// lock ends at once on a signal and gives up after a bounded time; notice (when given) is
// called once when another copy has held the lock for a second or two. A result that could
// not be written for certain is kept in the player's own folder and ranked in at the next
// start (see loadScoreFile).
struct RecordOutcome {
    int row = -1;        // the result's row, or -1 when it no longer enters the ten best
    bool saved = false;  // the score file holds the ranking (always true for row -1)
    bool kept = false;   // the result was kept for the next start
    // When no lock could be taken: the file that stopped the save and why (for the player to
    // put right; the kept result is ranked at the first start after that).
    std::string blocker;
    LockProblem problem = LockProblem::None;
};
RecordOutcome recordResult(const ScoreEntry& result, void (*notice)() = nullptr);
