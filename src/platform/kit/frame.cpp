// The picture the player sees: the three planes through the palette, and the character screen in
// front of them in Unifont's glyphs, as the console's text layer lay over its graphics.
#include "platform/kit/frame.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>

#include "platform/kit/glyphs.h"
#include "machine/textscreen.h"

namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = kGlyphHeight;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kCursorColour = kPalette[7];
constexpr int kFunctionKeyRow = kTextRows - 1;

// Paints one character cell. Outside reverse only the glyph's pixels are painted, so the planes
// show around them; reverse paints the whole cell and leaves the glyph black.
void paintCell(Frame& frame, int row, int column, std::uint16_t code, bool wide,
               std::uint32_t colour, bool reverse, bool underline) {
    GlyphRows rows = glyphRows(code, wide);
    const int width = wide ? 2 * kCellWidth : kCellWidth;
    if (underline) rows[kCellHeight - 1] = wide ? 0xFFFF : 0xFF00;
    std::uint32_t* line = frame.pixels + (row * kCellHeight) * kScreenWidth + column * kCellWidth;
    for (int y = 0; y < kCellHeight; ++y, line += kScreenWidth) {
        const std::uint16_t bits = rows[static_cast<std::size_t>(y)];
        if (reverse) {
            for (int x = 0; x < width; ++x) line[x] = (bits & (0x8000u >> x)) ? kBlack : colour;
        } else {
            // Only the glyph's own pixels, found bit by bit from the left.
            for (unsigned rest = bits; rest != 0; rest &= rest - 1) {
                line[std::countl_zero(static_cast<std::uint16_t>(rest & -rest))] = colour;
            }
        }
    }
}

// ---- The planes ----------------------------------------------------------------------------

// Each palette colour is its planes at full brightness (blue 0x0000FF, green 0x00FF00, red
// 0xFF0000), so a pixel is the OR of what its three plane bits give. For each plane and each
// byte value, the eight pixels that byte contributes: a frame is then three lookups and two ORs
// per eight pixels.
constexpr std::uint32_t kPlaneColour[3] = {0x0000FF, 0x00FF00, 0xFF0000};

constexpr bool paletteIsPlaneColours() {
    for (int c = 0; c < 8; ++c) {
        const std::uint32_t sum = (c & 1 ? kPlaneColour[kBluePlane] : 0) |
                                  (c & 2 ? kPlaneColour[kGreenPlane] : 0) |
                                  (c & 4 ? kPlaneColour[kRedPlane] : 0);
        if (kPalette[c] != sum) return false;
    }
    return true;
}
static_assert(paletteIsPlaneColours());

using EightPixels = std::array<std::uint32_t, 8>;

constexpr std::array<std::array<EightPixels, 256>, 3> makePlaneLookup() {
    std::array<std::array<EightPixels, 256>, 3> lookup{};
    for (int plane = 0; plane < 3; ++plane) {
        for (unsigned value = 0; value < 256; ++value) {
            for (unsigned bit = 0; bit < 8; ++bit) {
                lookup[static_cast<std::size_t>(plane)][value][bit] =
                    (value & (0x80u >> bit)) ? kPlaneColour[plane] : 0;
            }
        }
    }
    return lookup;
}

constexpr std::array<std::array<EightPixels, 256>, 3> kPlaneLookup = makePlaneLookup();

void composePlanes(Frame& frame) {
    if (gPlaneScreen.hidden) {
        std::fill(std::begin(frame.pixels), std::end(frame.pixels), kBlack);
        return;
    }
    const std::uint8_t* blue = gPlaneScreen.planes[kBluePlane];
    const std::uint8_t* green = gPlaneScreen.planes[kGreenPlane];
    const std::uint8_t* red = gPlaneScreen.planes[kRedPlane];
    std::uint32_t* out = frame.pixels;
    for (int i = 0; i < kPlaneBytes; ++i, out += 8) {
        const EightPixels& b = kPlaneLookup[kBluePlane][blue[i]];
        const EightPixels& g = kPlaneLookup[kGreenPlane][green[i]];
        const EightPixels& r = kPlaneLookup[kRedPlane][red[i]];
        for (int x = 0; x < 8; ++x) out[x] = b[static_cast<std::size_t>(x)] | g[static_cast<std::size_t>(x)] | r[static_cast<std::size_t>(x)];
    }
}

// ---- The function-key line -----------------------------------------------------------------

// The machine's line of ten labels, in two groups of five, each label in reverse.
void paintFunctionKeyLine(Frame& frame) {
    constexpr int kLabelWidth = 6;
    for (int key = 1; key <= 10; ++key) {
        char label[kLabelWidth + 1];
        std::snprintf(label, sizeof label, " f.%-2d ", key);
        const int start = 2 + (key - 1) * (kLabelWidth + 1) + (key > 5 ? 4 : 0);
        for (int i = 0; i < kLabelWidth; ++i) {
            paintCell(frame, kFunctionKeyRow, start + i, static_cast<std::uint8_t>(label[i]), false,
                      kPalette[7], true, false);
        }
    }
}

}  // namespace

void composeFrame(Frame& frame, bool blinkPhaseOn) {
    composePlanes(frame);
    const bool keyLine = gTextScreen.functionKeyLineVisible();
    const int rows = keyLine ? kTextRows - 1 : kTextRows;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < kTextColumns; ++column) {
            const TextCell& cell = gTextScreen.cell(row, column);
            if (cell.code == 0 || cell.wideRight) continue;
            if (cell.blink && !blinkPhaseOn) continue;
            if (cell.code == ' ' && !cell.reverse && !cell.underline) continue;
            const bool wide = cell.code > 0xFF && column + 1 < kTextColumns;
            paintCell(frame, row, column, cell.code, wide, kPalette[cell.colour & 7], cell.reverse,
                      cell.underline);
        }
    }
    if (keyLine) paintFunctionKeyLine(frame);
    if (gTextScreen.cursorVisible()) {
        const int row = gTextScreen.cursorRow();
        const int column = gTextScreen.cursorColumn();
        for (int y = kCellHeight - 2; y < kCellHeight; ++y) {
            std::uint32_t* line = frame.pixels + (row * kCellHeight + y) * kScreenWidth + column * kCellWidth;
            std::fill(line, line + kCellWidth, kCursorColour);
        }
    }
}
