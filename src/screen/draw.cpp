// UNBUILT: placeholder so the library links while this part is written. Replace it whole.
#include "screen/draw.h"
#include <cstdio>
#include <cstdlib>

TextColour gTextColour{};
std::int16_t gCellColumnOffset = 0;

#define UNBUILT(name) (std::fprintf(stderr, "unbuilt: %s\n", name), std::abort())

void drawCell(int, int, int) { UNBUILT("drawCell"); }
void drawFrame(int, int, int, int, int) { UNBUILT("drawFrame"); }
void setTextColour(std::uint8_t, std::uint8_t, std::uint8_t, std::int16_t) { UNBUILT("setTextColour"); }
void drawText(int, int, const char*) { UNBUILT("drawText"); }
void drawNarrowText(int, int, const char*) { UNBUILT("drawNarrowText"); }
void drawNumber(int, int, int) { UNBUILT("drawNumber"); }
void setGraphicsHidden(int) { UNBUILT("setGraphicsHidden"); }
void enterGraphicsMode() { UNBUILT("enterGraphicsMode"); }
void clearScreen() { UNBUILT("clearScreen"); }
void setTextCursorVisible(int) { UNBUILT("setTextCursorVisible"); }
void setDrawColour(int) { UNBUILT("setDrawColour"); }
void moveTo(int, int) { UNBUILT("moveTo"); }
void lineTo(int, int) { UNBUILT("lineTo"); }
void fillRectangle(int, int, int, int) { UNBUILT("fillRectangle"); }
void restoreTextConsole() { UNBUILT("restoreTextConsole"); }
