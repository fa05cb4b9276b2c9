// Drawing on the PlaneScreen: cells, frames, wide and narrow text in three modes, numbers,
// lines, rectangles, the hidden flag; and the screen-wide operations.
#pragma once

#include <cstdint>

enum TextMode : std::int16_t { kTextNormal = 0, kTextReverse = 1, kTextOverlay = 2 };

struct TextColour {
    std::uint8_t redMask;
    std::uint8_t greenMask;
    std::uint8_t blueMask;
    TextMode mode;
};

extern TextColour gTextColour;
// Cell columns added to every drawCell and board outline: 13 while the board is drawn.
extern std::int16_t gCellColumnOffset;

void drawCell(int column, int row, int code);
void drawFrame(int left, int top, int right, int bottom, int code);
void setTextColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue, TextMode mode);
void drawText(int column, int row, const char* text);
void drawNarrowText(int column, int row, const char* text);
void drawNumber(int column, int row, int value);
void setGraphicsHidden(int hidden);
void enterGraphicsMode();
void clearScreen();
void setTextCursorVisible(int on);
void setDrawColour(int colour);
void moveTo(int x, int y);
void lineTo(int x, int y);
void fillRectangle(int x1, int y1, int x2, int y2);

// The screen and terminal given back on every way out: the text cursor on, the screen cleared,
// graphics off (back to the terminal), the function-key line shown again ("ESC[>1l").
void restoreTextConsole();
