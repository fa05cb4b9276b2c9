// The ScoreTable, the ten best results of this configuration, and the score file.
#pragma once

#include <cstdint>
#include <string>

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
// Reads the score file beside the program; ask 1 at start-up (progress, the create question).
// 0 ready, 1 the program must end (message printed).
int loadScoreFile(const std::string& programPath, int ask);
// Writes the ScoreTable to gScoreFilePath without ever leaving a broken file; false when the
// result could not be saved.
bool writeScoreFile();
