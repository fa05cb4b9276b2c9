// A small world for the screens' unit tests: the headless machine, and pattern and font banks
// made so that what lands in the planes can be read back. Pattern n has its own bytes in every
// plane; the wide glyph of byte v has v as the left byte and 0xFF as the right byte of every
// row (so a cell tells both its character and the colour it was drawn in); the narrow glyph of
// v is v in every row; the space's glyphs are empty. Every test starts from resetGameState
// (main.cpp): blank planes and text screen, default settings.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/config.h"
#include "data/graphics.h"
#include "platform/headless/headless.h"
#include "machine/planescreen.h"
#include "screen/draw.h"

struct CellColour {
    std::uint8_t red, green, blue;
    bool operator==(const CellColour&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const CellColour& c) {
    return out << std::hex << "(" << int(c.red) << ", " << int(c.green) << ", " << int(c.blue) << ")"
               << std::dec;
}

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        installHost("");
        gConfig.BGM = 0;
        gPatterns.bytes = new std::uint8_t[kPatternCount * kPatternBytes];
        gFont.wide = new std::uint8_t[256 * kWideGlyphBytes];
        gFont.narrow = new std::uint8_t[256 * kNarrowGlyphBytes];
        for (int n = 0; n < kPatternCount; ++n) {
            for (int j = 0; j < kPatternBytes; ++j) patternByte(n, j) = static_cast<std::uint8_t>(n * 37 + j * 3 + 1);
        }
        for (int v = 0; v < 256; ++v) {
            for (int k = 0; k < 16; ++k) {
                const bool space = v == ' ';
                gFont.wide[v * 32 + 2 * k] = space ? 0 : static_cast<std::uint8_t>(v);
                gFont.wide[v * 32 + 2 * k + 1] = space ? 0 : 0xFF;
                gFont.narrow[v * 16 + k] = space ? 0 : static_cast<std::uint8_t>(v);
            }
        }
        setTextColour(0xFF, 0xFF, 0xFF, kTextNormal);
    }

    static void installHost(const std::string& script) {
        std::string error;
        ASSERT_TRUE(installHeadlessHost(script, &error, false)) << error;
    }

    static std::uint8_t& patternByte(int n, int j) { return gPatterns.bytes[n * kPatternBytes + j]; }
    static std::uint8_t& plane(int p, int y, int byteIndex) {
        return gPlaneScreen.planes[p][y * kPlaneBytesPerLine + byteIndex];
    }

    // The pattern shown in screen cell (column, row), or -1 when it is none of the bank's.
    static int patternAt(int column, int row) {
        for (int n = 0; n < kPatternCount; ++n) {
            bool same = true;
            for (int k = 0; k < 16 && same; ++k) {
                const int y = row * 16 + k;
                for (int half = 0; half < 2; ++half) {
                    same = same && plane(kGreenPlane, y, 2 * column + half) == patternByte(n, 2 * k + half) &&
                           plane(kRedPlane, y, 2 * column + half) == patternByte(n, 32 + 2 * k + half) &&
                           plane(kBluePlane, y, 2 * column + half) == patternByte(n, 64 + 2 * k + half);
                }
            }
            if (same) return n;
        }
        return -1;
    }

    // The character in a wide text cell (a black cell reads as a space).
    static char wideChar(int column, int row) {
        std::uint8_t v = 0;
        for (int p = 0; p < 3; ++p) v |= plane(p, row * 16, 2 * column) | plane(p, row * 16 + 1, 2 * column);
        return v == 0 ? ' ' : static_cast<char>(v);
    }
    static std::string wideText(int column, int row, int length) {
        std::string text;
        for (int i = 0; i < length; ++i) text += wideChar(column + i, row);
        return text;
    }
    // The masks a wide character was drawn with: an odd glyph row of the all-on right byte.
    static CellColour wideColour(int column, int row) {
        const int y = row * 16 + 1;
        return {plane(kRedPlane, y, 2 * column + 1), plane(kGreenPlane, y, 2 * column + 1),
                plane(kBluePlane, y, 2 * column + 1)};
    }
    // True when every byte of the cell is zero in all planes.
    static bool cellBlack(int column, int row) {
        for (int p = 0; p < 3; ++p)
            for (int k = 0; k < 16; ++k)
                if (plane(p, row * 16 + k, 2 * column) != 0 || plane(p, row * 16 + k, 2 * column + 1) != 0) return false;
        return true;
    }

    // The character in narrow column n of a row, read from one plane (or all three when p < 0).
    static char narrowChar(int n, int row, int p = -1) {
        std::uint8_t v = 0;
        for (int q = 0; q < 3; ++q)
            if (p < 0 || p == q) v |= plane(q, row * 16, n) | plane(q, row * 16 + 1, n);
        return v == 0 ? ' ' : static_cast<char>(v);
    }
    static std::string narrowText(int n, int row, int length, int p = -1) {
        std::string text;
        for (int i = 0; i < length; ++i) text += narrowChar(n + i, row, p);
        return text;
    }
};
