// The high-score table screen: the ten rows of the ScoreTable under a title bar and the name of
// the configuration whose ranking they are. Rows 19 to 23 are left to the callers' prompts.
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "score/scores.h"
#include "screen/draw.h"
#include "screen/screens.h"

namespace {

const char* const kRankLabels[kScoreRows] = {" 1ST", " 2ND", " 3RD", " 4TH", " 5TH",
                                             " 6TH", " 7TH", " 8TH", " 9TH", "10TH"};

// The configuration file's name and extension between quotes, its drive and directories left
// off (both this system's "/" and the DOS "\" and "A:" are taken as separators).
void buildFileLabel(char* label, std::size_t size) {
    const char* name = gConfig.CFG;
    for (const char* p = gConfig.CFG; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
    }
    std::snprintf(label, size, "'%s'", name);
}

// The level a score reached, worked out anew from the configuration in force. A LEVELPT held
// as 0 (configured below 10 points) has no levels to count, so every row shows level 01, where
// the game itself starts.
int levelOfScore(int score) {
    if (gConfig.LEVELPT == 0) return 1;
    return score / gConfig.LEVELPT + 1;
}

}  // namespace

void showHighScores(int highlight) {
    clearScreen();

    char label[kFileNameSize + 3];
    buildFileLabel(label, sizeof label);

    setTextColour(0xFF, 0xFF, 0xAA, kTextReverse);
    drawText(0, 0, "         MERIDOKA HIGH SCORE RANK       ");
    drawText(0, 24, "                                        ");  // a solid bar

    setTextColour(0xFF, 0xAA, 0xAA, kTextNormal);
    drawText(13, 2, label);

    setTextColour(0x00, 0xFF, 0xFF, kTextNormal);
    drawText(17, 4, "TOP 10");

    setTextColour(0xFF, 0xFF, 0xAA, kTextNormal);
    drawText(0, 6, "RANK SCORE    LV NAME         DATE TIME");
    drawText(0, 7, "----------------------------------------");
    drawText(0, 18, "----------------------------------------");

    for (int i = 0; i < kScoreRows; ++i) {
        const ScoreEntry& entry = gScores.rows[i];
        const int row = 8 + i;
        if (i == highlight) {
            setTextColour(0xFF, 0x55, 0x55, kTextNormal);
        } else {
            setTextColour(0xAA, 0xFF, 0x55, kTextNormal);
        }
        drawText(0, row, kRankLabels[i]);
        drawNarrowText(23, row, "PTS");
        drawNumber(5, row, entry.score);

        char level[16];
        std::snprintf(level, sizeof level, "%02d", levelOfScore(entry.score));
        drawText(14, row, level);

        // The record's texts are drawn as far as their terminators, never past their fields.
        char name[sizeof entry.name + 1] = {};
        std::memcpy(name, entry.name, sizeof entry.name);
        drawText(17, row, name);
        char date[sizeof entry.date + 1] = {};
        std::memcpy(date, entry.date, sizeof entry.date);
        drawNarrowText(60, row, date);
        char time[sizeof entry.time + 1] = {};
        std::memcpy(time, entry.time, sizeof entry.time);
        drawNarrowText(70, row, time);
    }
}
