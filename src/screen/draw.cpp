// The drawing primitives: cells and frames from the PatternBank, wide and narrow text from the
// FontBank in the three text modes, numbers, lines and filled rectangles in the draw colour, the
// hidden flag, and the screen-wide operations (graphics on, clearing, the text cursor, the way
// back to the terminal). Everything is copied straight into gPlaneScreen a row of bytes at a
// time: no buffers, no allocation, since the board is drawn with these in the game's hot path.
// Each primitive that writes counts in gPlaneWrites; none draws while gPlanesDiscardDrawing.
//
// Out-of-range arguments (cells off the 40 x 25 grid, characters past the right edge, pixels off
// the 640 x 400 screen, pattern codes the bank does not hold) are skipped instead of written
// outside the planes: the game never asks for them, and a stray call must not corrupt memory.
#include "screen/draw.h"

#include <cstring>

#include "data/graphics.h"
#include "machine/machine.h"
#include "machine/planescreen.h"

TextColour gTextColour{};
std::int16_t gCellColumnOffset = 0;

namespace {

constexpr int kCellColumns = 40;
constexpr int kCellRows = 25;
constexpr int kNarrowColumns = 80;
constexpr int kCellSize = 16;

int gDrawColour = 0;
int gPenX = 0;
int gPenY = 0;

// Half-tone masks (anything but all-off and all-on) alternate with their complement from one
// glyph row to the next; even rows use the complement. This is what makes 0xAA light the pixels
// whose x + y is odd.
std::uint8_t rowMask(std::uint8_t mask, int glyphRow) {
    if (mask == 0x00 || mask == 0xFF) return mask;
    return (glyphRow % 2 == 0) ? static_cast<std::uint8_t>(0xFF - mask) : mask;
}

// The text colour's mask of each plane (blue, green, red) on even and on odd glyph rows.
struct PlaneMasks {
    std::uint8_t ofRow[2][3];
};
PlaneMasks planeMasks() {
    PlaneMasks masks{};
    for (int parity = 0; parity < 2; ++parity) {
        masks.ofRow[parity][kBluePlane] = rowMask(gTextColour.blueMask, parity);
        masks.ofRow[parity][kGreenPlane] = rowMask(gTextColour.greenMask, parity);
        masks.ofRow[parity][kRedPlane] = rowMask(gTextColour.redMask, parity);
    }
    return masks;
}

// Lower-case letters are shown with the glyphs of the capitals.
std::uint8_t foldCase(std::uint8_t ch) {
    return (ch >= 0x61 && ch <= 0x7A) ? static_cast<std::uint8_t>(ch - 0x20) : ch;
}

std::uint8_t* planeLine(int plane, int y) {
    return gPlaneScreen.planes[plane] + y * kPlaneBytesPerLine;
}

// Whether a primitive draws at all; when it does, its writes are counted.
bool drawing() {
    if (gPlanesDiscardDrawing) return false;
    ++gPlaneWrites;
    return true;
}

// Sets the bits of mask in one byte of each plane to the draw colour's bit of that plane.
void paintByte(int offset, std::uint8_t mask) {
    for (int plane = 0; plane < 3; ++plane) {
        std::uint8_t& byte = gPlaneScreen.planes[plane][offset];
        byte = ((gDrawColour >> plane) & 1) != 0 ? static_cast<std::uint8_t>(byte | mask)
                                                 : static_cast<std::uint8_t>(byte & ~mask);
    }
}

void setPixel(int x, int y) {
    if (x < 0 || x >= kScreenWidth || y < 0 || y >= kScreenHeight) return;
    paintByte(y * kPlaneBytesPerLine + x / 8, static_cast<std::uint8_t>(0x80 >> (x % 8)));
}

void blackenPlanes() {
    if (!drawing()) return;
    std::memset(gPlaneScreen.planes, 0, sizeof gPlaneScreen.planes);
}

}  // namespace

void drawCell(int column, int row, int code) {
    const int screenColumn = column + gCellColumnOffset;
    if (screenColumn < 0 || screenColumn >= kCellColumns || row < 0 || row >= kCellRows) return;
    if (gPatterns.bytes == nullptr || code < 0 || code >= kPatternCount) return;
    if (!drawing()) return;
    const std::uint8_t* source = gPatterns.bytes + code * kPatternBytes;
    // The pattern's plane order is green, red, blue; each part is 16 rows of two bytes.
    const int planeOfPart[3] = {kGreenPlane, kRedPlane, kBluePlane};
    for (int part = 0; part < 3; ++part) {
        const std::uint8_t* rows = source + 32 * part;
        std::uint8_t* line = planeLine(planeOfPart[part], row * kCellSize) + 2 * screenColumn;
        for (int k = 0; k < kCellSize; ++k, line += kPlaneBytesPerLine) {
            std::memcpy(line, rows + 2 * k, 2);
        }
    }
}

void drawFrame(int left, int top, int right, int bottom, int code) {
    // The corners are drawn twice, as the frame's sides overlap there.
    for (int row = top; row <= bottom; ++row) {
        drawCell(left, row, code);
        drawCell(right, row, code);
    }
    for (int column = left; column <= right; ++column) {
        drawCell(column, top, code);
        drawCell(column, bottom, code);
    }
}

void setTextColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue, TextMode mode) {
    gTextColour.redMask = red;
    gTextColour.greenMask = green;
    gTextColour.blueMask = blue;
    gTextColour.mode = mode;
}

void drawText(int column, int row, const char* text) {
    if (row < 0 || row >= kCellRows || gFont.wide == nullptr) return;
    if (!drawing()) return;
    // drawText knows only normal and reverse: overlay draws as normal.
    const std::uint8_t flip = gTextColour.mode == kTextReverse ? 0xFF : 0x00;
    const PlaneMasks masks = planeMasks();
    for (int i = 0; text[i] != '\0'; ++i) {
        const int cellColumn = column + i;
        if (cellColumn < 0) continue;
        if (cellColumn >= kCellColumns) break;
        const std::uint8_t ch = foldCase(static_cast<std::uint8_t>(text[i]));
        const std::uint8_t* glyph = gFont.wide + ch * kWideGlyphBytes;
        for (int plane = 0; plane < 3; ++plane) {
            std::uint8_t* line = planeLine(plane, row * kCellSize) + 2 * cellColumn;
            for (int k = 0; k < kCellSize; ++k, line += kPlaneBytesPerLine) {
                const std::uint8_t mask = masks.ofRow[k % 2][plane];
                line[0] = static_cast<std::uint8_t>((glyph[2 * k] ^ flip) & mask);
                line[1] = static_cast<std::uint8_t>((glyph[2 * k + 1] ^ flip) & mask);
            }
        }
    }
}

void drawNarrowText(int column, int row, const char* text) {
    if (row < 0 || row >= kCellRows || gFont.narrow == nullptr) return;
    if (!drawing()) return;
    const TextMode mode = gTextColour.mode;
    const PlaneMasks masks = planeMasks();
    for (int i = 0; text[i] != '\0'; ++i) {
        const int narrowColumn = column + i;
        if (narrowColumn < 0) continue;
        if (narrowColumn >= kNarrowColumns) break;
        const std::uint8_t ch = foldCase(static_cast<std::uint8_t>(text[i]));
        // In overlay mode a space leaves the picture behind it as it is.
        if (mode == kTextOverlay && ch == 0x20) continue;
        const std::uint8_t* glyph = gFont.narrow + ch * kNarrowGlyphBytes;
        for (int plane = 0; plane < 3; ++plane) {
            std::uint8_t* byte = planeLine(plane, row * kCellSize) + narrowColumn;
            for (int k = 0; k < kCellSize; ++k, byte += kPlaneBytesPerLine) {
                const std::uint8_t g = glyph[k];
                const std::uint8_t mask = masks.ofRow[k % 2][plane];
                if (mode == kTextReverse) {
                    *byte = static_cast<std::uint8_t>(~g & mask);
                } else if (mode == kTextOverlay) {
                    // The glyph and its left and right neighbours within this byte go dark, so the
                    // letter stands out from any picture; neighbours in the next byte are kept.
                    const std::uint8_t edge = static_cast<std::uint8_t>(g | (g >> 1) | ((g << 1) & 0xFF));
                    *byte = static_cast<std::uint8_t>((*byte & ~edge) | (g & mask));
                } else {
                    *byte = static_cast<std::uint8_t>(g & mask);
                }
            }
        }
    }
}

void drawNumber(int column, int row, int value) {
    // Six characters: the value's digits end in the fifth, the sixth is the "0" that makes tens
    // of points into points. A negative value (the game's scores never are) shows its sign in
    // the first character and four digits after it; values that do not fit are held at the
    // nearest one that does (-9999 and 99999), so the number never grows past six characters.
    char text[7] = "000000";
    int magnitude = value;
    if (value < 0) {
        text[0] = '-';
        magnitude = (value < -9999) ? 9999 : -value;
    } else if (value > 99999) {
        magnitude = 99999;
    }
    for (int position = 4; position >= (value < 0 ? 1 : 0) && magnitude > 0; --position) {
        text[position] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    drawText(column, row, text);
}

void setGraphicsHidden(int hidden) { gPlaneScreen.hidden = hidden != 0; }

void enterGraphicsMode() {
    graphicsOn();
    blackenPlanes();
    gPlaneScreen.hidden = false;
    consolePrint("\x1b[2J");
}

void clearScreen() {
    blackenPlanes();
    consolePrint("\x1b[2J");  // clears the TextScreen and puts the cursor home
}

void setTextCursorVisible(int on) { consolePrint(on ? "\x1b[>5l" : "\x1b[>5h"); }

void setDrawColour(int colour) { gDrawColour = colour & 7; }

void moveTo(int x, int y) {
    gPenX = x;
    gPenY = y;
}

void lineTo(int x, int y) {
    // Bresenham's line, both end points included, in any direction.
    int cx = gPenX;
    int cy = gPenY;
    gPenX = x;
    gPenY = y;
    if (!drawing()) return;
    const int dx = (x > cx) ? x - cx : cx - x;
    const int dy = (y > cy) ? cy - y : y - cy;  // negative
    const int sx = (cx < x) ? 1 : -1;
    const int sy = (cy < y) ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        setPixel(cx, cy);
        if (cx == x && cy == y) break;
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            cx += sx;
        }
        if (twice <= dx) {
            error += dx;
            cy += sy;
        }
    }
}

void fillRectangle(int x1, int y1, int x2, int y2) {
    const int left = (x1 < x2) ? x1 : x2;
    const int right = (x1 < x2) ? x2 : x1;
    const int top = (y1 < y2) ? y1 : y2;
    const int bottom = (y1 < y2) ? y2 : y1;
    // Only what lies on the screen is drawn.
    const int firstX = left < 0 ? 0 : left;
    const int lastX = right >= kScreenWidth ? kScreenWidth - 1 : right;
    const int firstY = top < 0 ? 0 : top;
    const int lastY = bottom >= kScreenHeight ? kScreenHeight - 1 : bottom;
    if (firstX > lastX || firstY > lastY || !drawing()) return;
    // Each row is a partial byte at either end and whole bytes between.
    const int firstByte = firstX / 8;
    const int lastByte = lastX / 8;
    const std::uint8_t leftMask = static_cast<std::uint8_t>(0xFF >> (firstX % 8));
    const std::uint8_t rightMask = static_cast<std::uint8_t>(0xFF << (7 - lastX % 8));
    for (int y = firstY; y <= lastY; ++y) {
        const int line = y * kPlaneBytesPerLine;
        if (firstByte == lastByte) {
            paintByte(line + firstByte, static_cast<std::uint8_t>(leftMask & rightMask));
            continue;
        }
        paintByte(line + firstByte, leftMask);
        for (int plane = 0; plane < 3; ++plane) {
            const std::uint8_t fill = ((gDrawColour >> plane) & 1) != 0 ? 0xFF : 0x00;
            std::memset(gPlaneScreen.planes[plane] + line + firstByte + 1, fill,
                        static_cast<std::size_t>(lastByte - firstByte - 1));
        }
        paintByte(line + lastByte, rightMask);
    }
}

void restoreTextConsole() {
    setTextCursorVisible(1);
    clearScreen();
    graphicsOff();
    consolePrint("\x1b[>1l");
}
