// The drawing primitives, byte by byte in the planes: cells, frames, wide and narrow text in
// every mode, numbers, lines, rectangles, the hidden flag and the screen-wide operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "screen_fixture.h"

namespace {

// Checks the drawing calls by reading back the bytes and pixels they leave in three one-bit planes
// of 640 by 400 pixels, 80 bytes to a line. A test usually fills the planes with a known
// background, sets a colour or text mode, draws, and then compares both the target and its
// surroundings, so that a stray write shows as well as a missing one. Column offset, text colour,
// draw colour, pen position and discard flag are shared state that must be set before the call
// they affect. The static helpers turn plane bits into colour numbers and put chosen glyphs into
// the font.
class DrawTest : public ScreenTest {
protected:
    // The leftmost pixel of a byte is its highest bit: x = 10 lies in byte 1 under the mask 0x80
    // >> 2 = 0x20.
    static bool pixelSet(int p, int x, int y) { return (plane(p, y, x / 8) & (0x80 >> (x % 8))) != 0; }
    static int colourAt(int x, int y) {
        // Blue counts 1, green 2 and red 4, so 6 is red with green and 7 is all three planes set.
        // The arguments of setDrawColour follow the same numbering.
        return (pixelSet(kBluePlane, x, y) ? 1 : 0) | (pixelSet(kGreenPlane, x, y) ? 2 : 0) |
               (pixelSet(kRedPlane, x, y) ? 4 : 0);
    }
    static void fillPlanes(std::uint8_t value) { std::memset(gPlaneScreen.planes, value, sizeof gPlaneScreen.planes); }
    static void setWideGlyph(int v, std::uint8_t left, std::uint8_t right) {
        for (int k = 0; k < 16; ++k) {
            // A wide glyph takes 32 bytes, a left and right pair for each of 16 rows. For 'A' (65)
            // the glyph starts at 2080, and its row 5 is bytes 2090 and 2091.
            gFont.wide[v * 32 + 2 * k] = left;
            gFont.wide[v * 32 + 2 * k + 1] = right;
        }
    }
};

TEST_F(DrawTest, CellTakesPatternPlanesInGreenRedBlueOrderAtOffsetColumn) {
    fillPlanes(0x5A);
    gCellColumnOffset = 13;
    drawCell(0, 2, 3);
    EXPECT_EQ(patternAt(13, 2), 3);
    for (int k = 0; k < 16; ++k) {
        const int y = 32 + k;
        EXPECT_EQ(plane(kGreenPlane, y, 26), patternByte(3, 2 * k));
        EXPECT_EQ(plane(kGreenPlane, y, 27), patternByte(3, 2 * k + 1));
        EXPECT_EQ(plane(kRedPlane, y, 26), patternByte(3, 32 + 2 * k));
        // The pattern holds 32 bytes per plane: green from 0, red from 32, blue from 64. The odd
        // start of 65 is blue's right-hand byte, matching plane byte 27.
        EXPECT_EQ(plane(kBluePlane, y, 27), patternByte(3, 65 + 2 * k));
        // The neighbouring cells are not touched.
        EXPECT_EQ(plane(kGreenPlane, y, 25), 0x5A);
        EXPECT_EQ(plane(kBluePlane, y, 28), 0x5A);
    }
    EXPECT_EQ(plane(kRedPlane, 31, 26), 0x5A);
    EXPECT_EQ(plane(kRedPlane, 48, 26), 0x5A);
}

TEST_F(DrawTest, AllZeroPatternReplacesEveryPixelOfTheCell) {
    // Starting from white shows that zero bits are written too; merging the pattern in with OR
    // would leave the cell white.
    fillPlanes(0xFF);
    std::memset(gPatterns.bytes, 0, kPatternBytes);
    drawCell(5, 5, 0);
    EXPECT_TRUE(cellBlack(5, 5));
    EXPECT_EQ(patternAt(6, 5), -1);
}

TEST_F(DrawTest, CellsOffTheGridOrOutsideTheBankAreSkipped) {
    // The valid cells are columns 0 to 39 and rows 0 to 24, and the valid patterns 0 to
    // kPatternCount - 1. The calls step just past these limits, except that the lower row limit is
    // not tried.
    drawCell(-1, 0, 1);
    drawCell(40, 0, 1);
    drawCell(0, 25, 1);
    drawCell(0, 0, kPatternCount);
    drawCell(1, 0, -1);
    // ASSERT ends the test at the first byte that was touched, instead of reporting up to three
    // planes full of failures.
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < kPlaneBytes; ++i) ASSERT_EQ(gPlaneScreen.planes[p][i], 0) << p << " " << i;
}

TEST_F(DrawTest, FrameDrawsTheBorderCellsOnly) {
    drawFrame(0, 0, 11, 3, 10);
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 40; ++column) {
            const bool border = column <= 11 && row <= 3 && (column == 0 || column == 11 || row == 0 || row == 3);
            if (border) {
                EXPECT_EQ(patternAt(column, row), 10) << column << "," << row;
            } else {
                // This covers the inside of the frame, columns 1 to 10 of rows 1 and 2, as well as
                // everything outside it.
                EXPECT_TRUE(cellBlack(column, row)) << column << "," << row;
            }
        }
    }
}

TEST_F(DrawTest, FrameGoesThroughTheColumnOffset) {
    gCellColumnOffset = 13;
    drawFrame(0, 0, 2, 2, 9);
    EXPECT_EQ(patternAt(13, 0), 9);
    EXPECT_EQ(patternAt(15, 2), 9);
    EXPECT_TRUE(cellBlack(0, 0));
    // Cell (14, 1) is the middle of the shifted 3 by 3 frame and must stay empty; (0, 0) is where
    // the frame would start without the offset.
    EXPECT_TRUE(cellBlack(14, 1));
}

TEST_F(DrawTest, NormalTextOverWhiteLeavesOnlyGlyphPixelsInTheColour) {
    fillPlanes(0xFF);
    // The two halves differ, so swapped bytes would be noticed.
    setWideGlyph('A', 0x3C, 0x81);
    setTextColour(0xFF, 0x00, 0x00, kTextNormal);
    drawText(4, 3, "A");
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(plane(kRedPlane, 48 + k, 8), 0x3C);
        EXPECT_EQ(plane(kRedPlane, 48 + k, 9), 0x81);
        EXPECT_EQ(plane(kGreenPlane, 48 + k, 8), 0x00);
        EXPECT_EQ(plane(kBluePlane, 48 + k, 9), 0x00);
    }
    EXPECT_EQ(plane(kGreenPlane, 48, 10), 0xFF);  // the next cell keeps its white
}

TEST_F(DrawTest, HalfToneLightsOnlyPixelsOfOneParity) {
    setWideGlyph('#', 0xFF, 0xFF);
    struct Case {
        std::uint8_t mask;
        int litParity;  // (x + y) % 2 of the lit pixels
    };
    for (Case c : {Case{0xAA, 1}, Case{0x55, 0}}) {
        std::memset(gPlaneScreen.planes, 0, sizeof gPlaneScreen.planes);
        setTextColour(c.mask, c.mask, c.mask, kTextNormal);
        drawText(3, 2, "#");
        for (int y = 32; y < 48; ++y) {
            for (int x = 48; x < 64; ++x) {
                EXPECT_EQ(colourAt(x, y), (x + y) % 2 == c.litParity ? 7 : 0) << x << "," << y;
            }
        }
        // The masks are left as they were set.
        EXPECT_EQ(gTextColour.redMask, c.mask);
        EXPECT_EQ(gTextColour.blueMask, c.mask);
    }
}

TEST_F(DrawTest, ReverseSpacesPaintASolidBarAndOverlayDrawsAsNormal) {
    setTextColour(0xFF, 0xFF, 0x00, kTextReverse);
    drawText(0, 24, "   ");
    for (int column = 0; column < 3; ++column) {
        for (int k = 0; k < 16; ++k) {
            EXPECT_EQ(plane(kRedPlane, 384 + k, 2 * column), 0xFF);
            EXPECT_EQ(plane(kGreenPlane, 384 + k, 2 * column + 1), 0xFF);
            EXPECT_EQ(plane(kBluePlane, 384 + k, 2 * column), 0x00);
        }
    }
    fillPlanes(0xFF);
    setTextColour(0xFF, 0x00, 0xFF, kTextOverlay);
    drawText(10, 0, "Q");
    EXPECT_EQ(plane(kRedPlane, 0, 20), 'Q');
    EXPECT_EQ(plane(kGreenPlane, 0, 20), 0x00);  // replaced, not overlaid
    EXPECT_EQ(wideColour(10, 0), (CellColour{0xFF, 0x00, 0xFF}));
}

TEST_F(DrawTest, ReverseTextBlackensTheGlyphInsideTheColour) {
    setWideGlyph('A', 0x3C, 0x00);
    setTextColour(0x00, 0xFF, 0x00, kTextReverse);
    drawText(0, 0, "A");
    // The glyph byte is inverted before the mask is applied: 0x3C becomes 0xC3, and the empty
    // right half becomes 0xFF. Red stays 0 because its mask is 0.
    EXPECT_EQ(plane(kGreenPlane, 5, 0), 0xC3);
    EXPECT_EQ(plane(kGreenPlane, 5, 1), 0xFF);
    EXPECT_EQ(plane(kRedPlane, 5, 0), 0x00);
}

TEST_F(DrawTest, LowerCaseFoldsToCapitalsAndOtherBytesKeepTheirGlyph) {
    struct Case {
        unsigned char given, shown;
    };
    // The backquote and the brace are the direct neighbours of 'a' and 'z', so a range one too
    // wide would fold them. 0xE0 is negative where char is signed, and must still reach its own
    // glyph.
    const Case cases[] = {{'a', 'A'}, {'m', 'M'}, {'z', 'Z'}, {'`', '`'}, {'{', '{'}, {0xE0, 0xE0}, {'Z', 'Z'}};
    for (const Case& c : cases) {
        const char text[2] = {static_cast<char>(c.given), '\0'};
        drawText(7, 7, text);
        EXPECT_EQ(static_cast<unsigned char>(wideChar(7, 7)), c.shown) << int(c.given);
        drawNarrowText(30, 9, text);
        EXPECT_EQ(static_cast<unsigned char>(narrowChar(30, 9)), c.shown) << int(c.given);
    }
}

TEST_F(DrawTest, TextIgnoresTheColumnOffsetAndStopsAtTheRightEdge) {
    gCellColumnOffset = 13;
    drawText(0, 1, "HI");
    EXPECT_EQ(wideText(0, 1, 2), "HI");
    EXPECT_TRUE(cellBlack(13, 1));
    drawText(38, 3, "ABCD");  // C and D would fall off the row
    EXPECT_EQ(wideText(38, 3, 2), "AB");
    // Overflowing text must neither wrap to the start of its own row nor run on into the next one.
    EXPECT_TRUE(cellBlack(0, 3));
    EXPECT_TRUE(cellBlack(0, 4));
    drawNarrowText(78, 5, "XYZ");
    EXPECT_EQ(narrowText(78, 5, 2), "XY");
    EXPECT_EQ(plane(kRedPlane, 81, 0), 0);
    EXPECT_EQ(plane(kRedPlane, 96, 0), 0);
}

TEST_F(DrawTest, NarrowTextNormalAndReverseFillOneBytePerRow) {
    fillPlanes(0xFF);
    setTextColour(0xFF, 0x00, 0xAA, kTextNormal);
    drawNarrowText(11, 2, "!");  // glyph byte 0x21
    EXPECT_EQ(plane(kRedPlane, 32, 11), 0x21);
    EXPECT_EQ(plane(kGreenPlane, 32, 11), 0x00);
    EXPECT_EQ(plane(kBluePlane, 32, 11), 0x21 & 0x55);  // row 0: the complement
    EXPECT_EQ(plane(kBluePlane, 33, 11), 0x21 & 0xAA);
    EXPECT_EQ(plane(kRedPlane, 32, 12), 0xFF);
    setTextColour(0xFF, 0x00, 0x00, kTextReverse);
    drawNarrowText(12, 2, "!");
    // Reverse mode inverts the glyph byte: 0x21 becomes 0xDE.
    EXPECT_EQ(plane(kRedPlane, 40, 12), 0xDE);
    EXPECT_EQ(plane(kGreenPlane, 40, 12), 0x00);
}

TEST_F(DrawTest, OverlaySpacesKeepThePictureAndGlyphsGetDarkEdgesWithinTheirByte) {
    fillPlanes(0xFF);
    for (int k = 0; k < 16; ++k) gFont.narrow['X' * 16 + k] = 0x81;  // both outermost pixels
    setTextColour(0xFF, 0x00, 0xAA, kTextOverlay);
    drawNarrowText(20, 10, " X ");
    for (int k = 0; k < 16; ++k) {
        const int y = 160 + k;
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(plane(p, y, 20), 0xFF);  // the spaces
            EXPECT_EQ(plane(p, y, 22), 0xFF);
        }
        // Dark edges 0x42 inside the byte, none across its ends; then the glyph in the colour.
        EXPECT_EQ(plane(kRedPlane, y, 21), 0xBD);
        // The glyph and its edges, 0x81 | 0x42 = 0xC3, are first cleared from the background,
        // leaving 0x3C. Green adds nothing; red adds the full glyph, giving 0xBD.
        EXPECT_EQ(plane(kGreenPlane, y, 21), 0x3C);
        // Blue adds half the glyph: 0x3D on even lines and 0xBC on odd ones.
        EXPECT_EQ(plane(kBluePlane, y, 21), 0x3C | (0x81 & (k % 2 ? 0xAA : 0x55)));
    }
}

TEST_F(DrawTest, OverlayOverBlackIsTheGlyphInTheColour) {
    // On black there is nothing for the dark edges to remove, so just the masked glyph remains.
    setTextColour(0x00, 0xFF, 0x00, kTextOverlay);
    drawNarrowText(0, 0, "K");
    EXPECT_EQ(plane(kGreenPlane, 3, 0), 'K');
    EXPECT_EQ(plane(kRedPlane, 3, 0), 0);
}

TEST_F(DrawTest, NumbersShowTenTimesTheValueInSixCharacters) {
    struct Case {
        int value;
        const char* shown;
    };
    // The value is limited to five digits before the final zero is added, so 123456 shows as
    // 999990. A minus sign takes one of the six places, which leaves four digits: -5 gives -00050,
    // and -32768 is held at -99990.
    const Case cases[] = {{0, "000000"},     {7, "000070"},      {12345, "123450"}, {32767, "327670"},
                          {99999, "999990"}, {123456, "999990"}, {-5, "-00050"},    {-32768, "-99990"}};
    for (const Case& c : cases) {
        drawNumber(3, 12, c.value);
        EXPECT_EQ(wideText(3, 12, 6), c.shown) << c.value;
        // Six characters from column 3 end at column 8, so column 9 must stay empty.
        EXPECT_TRUE(cellBlack(9, 12));
    }
}

// Every line must include both ends, step one pixel at a time along its longer axis, and stay
// within half a pixel of the ideal line.
TEST_F(DrawTest, LinesInEveryDirectionAreUnbrokenAndIncludeBothEnds) {
    struct Case {
        int x0, y0, x1, y1;
    };
    // Most lines appear in both directions, so that each sign of each step is used. The last case
    // is a single point, which must still light one pixel.
    const Case cases[] = {{10, 10, 20, 10}, {20, 10, 10, 10}, {5, 5, 5, 15},     {5, 15, 5, 5},
                          {0, 0, 7, 7},     {7, 0, 0, 7},     {100, 50, 117, 57}, {117, 57, 100, 50},
                          {30, 30, 33, 44}, {33, 44, 30, 30}, {639, 399, 630, 395}, {8, 8, 8, 8}};
    for (const Case& c : cases) {
        std::memset(gPlaneScreen.planes, 0, sizeof gPlaneScreen.planes);
        setDrawColour(6);
        moveTo(c.x0, c.y0);
        lineTo(c.x1, c.y1);
        std::set<std::pair<int, int>> lit;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x)
                if (colourAt(x, y) != 0) {
                    EXPECT_EQ(colourAt(x, y), 6);
                    lit.insert({x, y});
                }
        const int dx = std::abs(c.x1 - c.x0), dy = std::abs(c.y1 - c.y0);
        // From (100, 50) to (117, 57) the longer axis spans 17, so 18 pixels must be lit. More
        // would mean doubled steps, fewer would mean gaps.
        EXPECT_EQ(lit.size(), static_cast<std::size_t>(std::max(dx, dy) + 1)) << c.x0 << "," << c.y0;
        EXPECT_TRUE(lit.count({c.x0, c.y0}));
        EXPECT_TRUE(lit.count({c.x1, c.y1}));
        for (auto [x, y] : lit) {
            // Distance to the ideal line along the minor axis.
            if (dx >= dy && dx > 0) {
                // On that line x = 110 has the ideal y of 50 + 7 * 10 / 17, about 54.12, so 54 is
                // the one row within half a pixel. The single point enters neither branch, which
                // avoids a division by zero.
                const double ideal = c.y0 + double(c.y1 - c.y0) * (x - c.x0) / (c.x1 - c.x0);
                EXPECT_LE(std::abs(y - ideal), 0.5) << x << "," << y;
            } else if (dy > 0) {
                const double ideal = c.x0 + double(c.x1 - c.x0) * (y - c.y0) / (c.y1 - c.y0);
                EXPECT_LE(std::abs(x - ideal), 0.5) << x << "," << y;
            }
        }
    }
}

TEST_F(DrawTest, LineEndBecomesTheNextStartAndSetsAllThreePlanes) {
    fillPlanes(0xFF);
    setDrawColour(1);
    moveTo(16, 0);
    lineTo(23, 0);
    // No moveTo comes between: this line has to start at (23, 0), where the previous one ended.
    lineTo(23, 1);
    EXPECT_EQ(plane(kBluePlane, 0, 2), 0xFF);
    EXPECT_EQ(plane(kGreenPlane, 0, 2), 0x00);
    EXPECT_EQ(plane(kRedPlane, 0, 2), 0x00);
    // Pixel 23 is the lowest bit of byte 2, and colour 1 clears it in red: 0xFF becomes 0xFE.
    EXPECT_EQ(plane(kRedPlane, 1, 2), 0xFE);  // only (23, 1) changed in line 1
    EXPECT_EQ(plane(kRedPlane, 0, 1), 0xFF);
}

TEST_F(DrawTest, RectangleCornersInAnyOrderFillTheSameArea) {
    const int corners[4][4] = {{9, 3, 20, 6}, {20, 6, 9, 3}, {9, 6, 20, 3}, {20, 3, 9, 6}};
    for (const auto& c : corners) {
        fillPlanes(0x00);
        setDrawColour(5);
        fillRectangle(c[0], c[1], c[2], c[3]);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 32; ++x)
                EXPECT_EQ(colourAt(x, y), (x >= 9 && x <= 20 && y >= 3 && y <= 6) ? 5 : 0) << x << "," << y;
    }
    fillPlanes(0xFF);
    setDrawColour(0);
    // Both corners belong to the rectangle, so equal corners still fill one pixel.
    fillRectangle(0, 0, 0, 0);
    EXPECT_EQ(colourAt(0, 0), 0);
    EXPECT_EQ(colourAt(1, 0), 7);
    EXPECT_EQ(colourAt(0, 1), 7);
}

// Rows are drawn a byte at a time: a span within one byte, spans ending on byte edges, whole
// bytes between two partial ones, and spans off either edge of the screen.
TEST_F(DrawTest, RectanglesFillExactlyTheirPixelsWhereverTheyMeetByteEdges) {
    // For 5 to 60, byte 0 is filled under 0x07, bytes 1 to 6 whole, and byte 7 under 0xF8. The
    // negative start and the ends past 639 and 399 must be cut off without spilling into
    // neighbouring lines.
    const int cases[][4] = {{3, 0, 5, 1}, {8, 2, 15, 2}, {7, 1, 8, 3}, {5, 0, 60, 2},
                            {-9, 0, 17, 1}, {600, 398, 660, 420}, {0, 0, 639, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c[0] << "," << c[1] << " " << c[2] << "," << c[3]);
        for (int colour : {0, 6}) {
            // Colour 0 would not show on black, so it is drawn over a mixed background, which also
            // reveals pixels changed outside the rectangle.
            fillPlanes(colour == 0 ? 0xA5 : 0x00);
            std::vector<int> before;
            for (int y = 0; y < 400; ++y)
                for (int x = 0; x < 640; ++x) before.push_back(colourAt(x, y));
            setDrawColour(colour);
            fillRectangle(c[0], c[1], c[2], c[3]);
            // Mismatches are counted and checked once, since a separate expectation for each of
            // the 256000 pixels could flood the output.
            int wrong = 0;
            for (int y = 0; y < 400; ++y) {
                for (int x = 0; x < 640; ++x) {
                    const bool inside = x >= c[0] && x <= c[2] && y >= c[1] && y <= c[3];
                    if (colourAt(x, y) != (inside ? colour : before[y * 640 + x])) ++wrong;
                }
            }
            EXPECT_EQ(wrong, 0) << "colour " << colour;
        }
    }
}

TEST_F(DrawTest, WhileDiscardingNothingIsDrawnButTheHiddenFlagStillWorks) {
    fillPlanes(0x3C);
    std::vector<std::uint8_t> before(&gPlaneScreen.planes[0][0], &gPlaneScreen.planes[0][0] + 3 * kPlaneBytes);
    gPlanesDiscardDrawing = true;
    setDrawColour(7);
    drawCell(3, 3, 1);
    drawText(0, 0, "AB");
    drawNarrowText(0, 1, "AB");
    fillRectangle(0, 0, 100, 100);
    moveTo(0, 0);
    lineTo(50, 50);
    clearScreen();
    // This call is made while drawing is still discarded: the flag must change although the
    // planes, compared below, must not.
    setGraphicsHidden(1);
    gPlanesDiscardDrawing = false;
    std::vector<std::uint8_t> after(&gPlaneScreen.planes[0][0], &gPlaneScreen.planes[0][0] + 3 * kPlaneBytes);
    EXPECT_EQ(before, after);
    EXPECT_TRUE(gPlaneScreen.hidden);
    lineTo(52, 50);  // the pen moved all the same
    EXPECT_EQ(colourAt(51, 50), 7);
}

TEST_F(DrawTest, PixelsOffTheScreenAreSkipped) {
    setDrawColour(7);
    fillRectangle(636, 396, 700, 500);
    EXPECT_EQ(colourAt(639, 399), 7);
    EXPECT_EQ(colourAt(635, 399), 0);
    moveTo(-5, 0);
    lineTo(2, 0);
    // The line runs through x = -5 to 2. Its first five pixels are dropped, and 0 to 2 light the
    // top three bits, 0xE0.
    EXPECT_EQ(plane(kRedPlane, 0, 0), 0xE0);
}

TEST_F(DrawTest, HidingAndShowingKeepsEveryPixel) {
    // The bytes vary with their position and are spread over the three planes, so moved or swapped
    // data would not compare equal.
    for (int i = 0; i < kPlaneBytes; ++i) gPlaneScreen.planes[i % 3][i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::uint8_t> before(&gPlaneScreen.planes[0][0], &gPlaneScreen.planes[0][0] + 3 * kPlaneBytes);
    setGraphicsHidden(1);
    EXPECT_TRUE(gPlaneScreen.hidden);
    setGraphicsHidden(0);
    EXPECT_FALSE(gPlaneScreen.hidden);
    std::vector<std::uint8_t> after(&gPlaneScreen.planes[0][0], &gPlaneScreen.planes[0][0] + 3 * kPlaneBytes);
    EXPECT_EQ(before, after);
}

TEST_F(DrawTest, ScreenOperationsPrintTheirSequencesAndBlackenThePlanes) {
    fillPlanes(0x77);
    // Set beforehand so that the check below proves that entering graphics mode shows the planes
    // again.
    gPlaneScreen.hidden = true;
    enterGraphicsMode();
    EXPECT_TRUE(headlessGraphicsActive());
    EXPECT_FALSE(gPlaneScreen.hidden);
    EXPECT_EQ(headlessConsoleOutput(), "\x1b[2J");
    EXPECT_TRUE(cellBlack(0, 0));
    EXPECT_TRUE(cellBlack(39, 24));

    fillPlanes(0x77);
    setTextCursorVisible(0);
    setTextCursorVisible(1);
    clearScreen();
    // The console output accumulates, so each expected string repeats the earlier ones. Hiding the
    // cursor adds the sequence ending in 5h, showing it the one ending in 5l, and clearing the
    // screen another 2J.
    EXPECT_EQ(headlessConsoleOutput(), "\x1b[2J\x1b[>5h\x1b[>5l\x1b[2J");
    EXPECT_TRUE(cellBlack(20, 12));

    // The planes are filled again before each operation, so the black found afterwards comes from
    // that operation and not from an earlier one.
    fillPlanes(0x77);
    restoreTextConsole();
    EXPECT_EQ(headlessConsoleOutput(), "\x1b[2J\x1b[>5h\x1b[>5l\x1b[2J\x1b[>5l\x1b[2J\x1b[>1l");
    EXPECT_FALSE(headlessGraphicsActive());
    EXPECT_TRUE(cellBlack(5, 5));
}

}  // namespace
