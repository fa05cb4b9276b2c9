// The game screen: the panels on either side of the well, the well's walls, floor and cells, the
// current score, and the five-line history panel that scrolls downwards with every message.
#include "screen/gamescreen.h"

#include <cstring>

#include "config/config.h"
#include "data/effects.h"
#include "data/graphics.h"
#include "rules/game.h"
#include "score/scores.h"
#include "screen/draw.h"

HistoryPanel gHistory{};
// This edition's developers, the meridoka developers, in the line's ten characters.
const char* const kAuthorLine = "MERIDOKA";

namespace {

constexpr int kHistoryWidth = 10;     // characters shown of each history line
constexpr int kHistoryColumn = 1;
constexpr int kHistoryTopRow = 18;
constexpr int kScoreColumn = 3;
constexpr int kScoreRow = 12;
constexpr int kBoardScreenColumn = 13;  // board column 0 (the left wall) on the screen
constexpr int kWellRows = 24;
constexpr int kWellRightWall = 14;

void drawScore() {
    setTextColour(0xFF, 0xAA, 0xFF, kTextNormal);
    drawNumber(kScoreColumn, kScoreRow, gGame.score);
}

void textAt(int column, int row, const char* text, std::uint8_t red, std::uint8_t green,
            std::uint8_t blue) {
    setTextColour(red, green, blue, kTextNormal);
    drawText(column, row, text);
}

}  // namespace

void drawGameScreen() {
    clearScreen();
    gCellColumnOffset = 0;

    drawFrame(0, 0, 11, 3, kPatternFrame);
    textAt(1, 1, " MERIDOKA ", 0xFF, 0xAA, 0xAA);
    textAt(1, 2, " VER      ", 0xFF, 0xFF, 0x00);
    textAt(6, 2, kVersion, 0xFF, 0xFF, 0x00);  // over the blanks: "VER" then the version

    drawFrame(0, 5, 11, 8, kPatternFrame);
    textAt(1, 6, "HIGH-SCORE", 0x00, 0xAA, 0xFF);
    setTextColour(0xFF, 0xAA, 0xFF, kTextNormal);
    drawNumber(3, 7, gScores.rows[0].score);  // the best at the start of this game, not updated

    drawFrame(0, 10, 11, 13, kPatternFrame);
    textAt(1, 11, "YOUR-SCORE", 0x00, 0xAA, 0xFF);
    drawScore();

    drawFrame(0, 15, 11, 24, kPatternFrame);
    textAt(2, 16, "HISTORY", 0xFF, 0xFF, 0x00);

    drawFrame(29, 0, 39, 9, kPatternFrame);
    textAt(31, 1, "NEXT BL", 0xAA, 0x00, 0xFF);

    textAt(29, 12, "KEY-FUNC.", 0xAA, 0xAA, 0x55);
    static const char* const kKeyHelp[] = {"4----LEFT", "6----RIGHT", "5----RING", "0----DOWN",
                                           "2----DROP", "ESC--PAUSE", "CR---PANIC!"};
    setTextColour(0xFF, 0xAA, 0x55, kTextNormal);
    for (int i = 0; i < 7; ++i) drawText(29, 14 + i, kKeyHelp[i]);

    textAt(29, 23, "WRITTEN BY", 0xFF, 0xFF, 0xFF);
    drawText(29, 24, kAuthorLine);

    gCellColumnOffset = kBoardScreenColumn;
    for (int row = 0; row < kWellRows; ++row) {
        for (int column = 1; column <= 13; ++column) {
            drawCell(column, row, gGame.playfield[row * kBoardColumns + column]);
        }
    }
    for (int row = 0; row <= kWellRows; ++row) {
        drawCell(0, row, kPatternWall);
        drawCell(kWellRightWall, row, kPatternWall);
    }
    for (int column = 1; column <= kWellRightWall; ++column) drawCell(column, kWellRows, kPatternWall);
    // The offset stays at 13: play goes on on the board.
}

void addScore(std::int16_t tens) {
    // The score is held at 32767 (shown as 327670) instead of wrapping to a negative number: a
    // wrapped score would rank below every other result and the player's game would be lost
    // from the table.
    gGame.score = saturatingAdd(gGame.score, tens);
    drawScore();
}

void pushHistory(const char* text) {
    for (int i = kHistoryLines - 1; i > 0; --i) {
        std::memcpy(gHistory.lines[i], gHistory.lines[i - 1], kHistoryBufferSize);
    }
    // The new line is the text padded with spaces, or cut, to exactly ten characters.
    char* line = gHistory.lines[0];
    int length = 0;
    while (length < kHistoryWidth && text[length] != '\0') {
        line[length] = text[length];
        ++length;
    }
    while (length < kHistoryWidth) line[length++] = ' ';
    line[kHistoryWidth] = '\0';

    playEffect(kEffectMessage);

    for (int i = 0; i < kHistoryLines; ++i) {
        if (i == 0) {
            setTextColour(0xFF, 0xFF, 0xFF, kTextNormal);
        } else {
            setTextColour(0xAA, 0xAA, 0xAA, kTextNormal);
        }
        // An empty line draws nothing: its row keeps what it showed.
        drawText(kHistoryColumn, kHistoryTopRow + i, gHistory.lines[i]);
    }
}

void clearHistory() {
    for (auto& line : gHistory.lines) line[0] = '\0';
}
