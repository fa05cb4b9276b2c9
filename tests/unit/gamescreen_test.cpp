// The game screen: where every panel, text and board cell lands and in which colour, the score
// panel with its upper limit, and the history panel scrolling downwards.
#include <gtest/gtest.h>

#include <string>

#include "rules/game.h"
#include "score/scores.h"
#include "screen/gamescreen.h"
#include "screen_fixture.h"

namespace {

// Starts each test with default ranking entries. A test sets gGame, gScores or gHistory, calls the
// drawing functions, and reads the result back from the screen with patternAt, cellBlack, wideText
// and wideColour, so positions and colours are checked as drawn.
class GameScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        for (auto& entry : gScores.rows) setDefaultScoreEntry(entry);
    }
    // Gives a writable reference into the playfield, which is stored row by row. Columns and rows
    // count from 0 and include the walls at columns 0 and 14 and the floor at row 24.
    static std::uint8_t& board(int column, int row) { return gGame.playfield[row * kBoardColumns + column]; }
};

TEST_F(GameScreenTest, EmptyWellShowsPatternZeroBetweenWallsAndFloor) {
    for (int row = 0; row < kBoardRows; ++row)
        for (int column = 0; column < kBoardColumns; ++column)
            board(column, row) = (column == 0 || column == 14 || row == 24) ? kWallCode : 0;
    drawGameScreen();
    for (int row = 0; row < 25; ++row) {
        // Goes one column beyond each wall, so that anything drawn into the gaps beside the well
        // is noticed.
        for (int column = 12; column <= 28; ++column) {
            // -1 stands for a cell that must be black. Walls and floor are expected as pattern 9
            // and the inside as pattern 0; the floor range begins at 14 because column 13 already
            // counts as wall.
            int expected = -1;
            if (column == 13 || column == 27 || (row == 24 && column >= 14 && column <= 27)) expected = 9;
            else if (column >= 14 && column <= 26) expected = 0;
            if (expected < 0) {
                EXPECT_TRUE(cellBlack(column, row)) << column << "," << row;  // the gaps 12 and 28
            } else {
                EXPECT_EQ(patternAt(column, row), expected) << column << "," << row;
            }
        }
    }
    // The inside of the history panel: with no history yet, nothing may be drawn there.
    for (int row = 18; row <= 22; ++row)
        for (int column = 1; column <= 10; ++column) EXPECT_TRUE(cellBlack(column, row)) << column << "," << row;
    EXPECT_EQ(gCellColumnOffset, 13);
}

// Screen column is board column plus 13, and rows stay the same: (1, 0) appears at (14, 0) and
// (13, 23) at (26, 23). Cell (15, 0) shows that the neighbour was not touched.
TEST_F(GameScreenTest, BoardCellsLandThirteenColumnsToTheRight) {
    board(1, 0) = 3;
    board(13, 23) = 7;
    board(6, 12) = 11;
    drawGameScreen();
    EXPECT_EQ(patternAt(14, 0), 3);
    EXPECT_EQ(patternAt(26, 23), 7);
    EXPECT_EQ(patternAt(19, 12), 11);
    EXPECT_EQ(patternAt(15, 0), 0);
}

TEST_F(GameScreenTest, PanelFramesUsePatternTen) {
    drawGameScreen();
    struct Frame {
        int left, top, right, bottom;
    };
    // The edges are inclusive, so the loops below visit the corners twice, once along the sides
    // and once along the top and bottom.
    const Frame frames[] = {{0, 0, 11, 3}, {0, 5, 11, 8}, {0, 10, 11, 13}, {0, 15, 11, 24}, {29, 0, 39, 9}};
    for (const Frame& f : frames) {
        for (int row = f.top; row <= f.bottom; ++row) {
            EXPECT_EQ(patternAt(f.left, row), 10) << f.left << "," << row;
            EXPECT_EQ(patternAt(f.right, row), 10) << f.right << "," << row;
        }
        for (int column = f.left; column <= f.right; ++column) {
            EXPECT_EQ(patternAt(column, f.top), 10) << column << "," << f.top;
            EXPECT_EQ(patternAt(column, f.bottom), 10) << column << "," << f.bottom;
        }
    }
    // Row 4 is the gap between the first two frames on the left.
    EXPECT_TRUE(cellBlack(0, 4));
    EXPECT_TRUE(cellBlack(35, 5));  // inside the next-block frame
}

TEST_F(GameScreenTest, PanelTextsStandInPlaceInTheirColours) {
    gScores.rows[0].score = 1234;
    gGame.score = 55;
    drawGameScreen();
    struct Item {
        int column, row;
        std::string text;
        CellColour colour;
    };
    // The two scores are shown as six digits ending in an extra zero: 1234 gives "012340" and 55
    // gives "000550".
    const Item items[] = {
        {1, 1, " MERIDOKA ", {0xFF, 0xAA, 0xAA}},  {1, 2, " VER 1.56 ", {0xFF, 0xFF, 0x00}},
        {1, 6, "HIGH-SCORE", {0x00, 0xAA, 0xFF}},  {3, 7, "012340", {0xFF, 0xAA, 0xFF}},
        {1, 11, "YOUR-SCORE", {0x00, 0xAA, 0xFF}}, {3, 12, "000550", {0xFF, 0xAA, 0xFF}},
        {2, 16, "HISTORY", {0xFF, 0xFF, 0x00}},    {31, 1, "NEXT BL", {0xAA, 0x00, 0xFF}},
        {29, 12, "KEY-FUNC.", {0xAA, 0xAA, 0x55}}, {29, 14, "4----LEFT", {0xFF, 0xAA, 0x55}},
        {29, 15, "6----RIGHT", {0xFF, 0xAA, 0x55}}, {29, 16, "5----RING", {0xFF, 0xAA, 0x55}},
        {29, 17, "0----DOWN", {0xFF, 0xAA, 0x55}}, {29, 18, "2----DROP", {0xFF, 0xAA, 0x55}},
        {29, 19, "ESC--PAUSE", {0xFF, 0xAA, 0x55}}, {29, 20, "CR---PANIC!", {0xFF, 0xAA, 0x55}},
        {29, 23, "WRITTEN BY", {0xFF, 0xFF, 0xFF}}, {29, 24, kAuthorLine, {0xFF, 0xFF, 0xFF}},
    };
    for (const Item& item : items) {
        EXPECT_EQ(wideText(item.column, item.row, static_cast<int>(item.text.size())), item.text)
            << item.column << "," << item.row;
        for (std::size_t i = 0; i < item.text.size(); ++i) {
            // A blank lights no pixels, so there is no colour to read from it.
            if (item.text[i] == ' ') continue;
            EXPECT_EQ(wideColour(item.column + static_cast<int>(i), item.row), item.colour) << item.text;
        }
    }
    EXPECT_GT(std::strlen(kAuthorLine), 0u);
    // Ten characters from column 29 end at column 38, inside the right edge at 39.
    EXPECT_LE(std::strlen(kAuthorLine), 10u);
}

TEST_F(GameScreenTest, AddScoreAddsAndRedrawsAndHoldsAtTheTop) {
    drawGameScreen();
    struct Case {
        std::int16_t start, add, result;
        const char* shown;
    };
    // The limit is 32767, the largest 16-bit signed value. 32000 + 767 reaches it exactly, while
    // 32700 + 1000 would be 33700 and is held at the limit instead of wrapping negative.
    const Case cases[] = {{0, 200, 200, "002000"},
                          {32000, 767, 32767, "327670"},
                          {32700, 1000, 32767, "327670"},
                          {32767, 1, 32767, "327670"},
                          {120, 0, 120, "001200"}};
    for (const Case& c : cases) {
        // Set directly, without drawing, so the digits checked below must come from the redraw in
        // addScore.
        gGame.score = c.start;
        addScore(c.add);
        EXPECT_EQ(gGame.score, c.result) << c.start << "+" << c.add;
        EXPECT_EQ(wideText(3, 12, 6), c.shown);
        EXPECT_EQ(wideColour(3, 12), (CellColour{0xFF, 0xAA, 0xFF}));
    }
}

TEST_F(GameScreenTest, HistoryScrollsDownNewestWhiteOthersHalfTone) {
    drawGameScreen();
    // Each text enters at the top, so the list appears in reverse: the first one pushed ends on
    // the lowest row, 22. A pushed "" is stored as ten blanks, unlike a line never used, which
    // stays empty.
    for (const char* text : {"", "   KEY! ", " HIT ANY", "", "GAME OVER!"}) pushHistory(text);
    const char* const shown[5] = {"GAME OVER!", "          ", " HIT ANY  ", "   KEY!   ", "          "};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(wideText(1, 18 + i, 10), shown[i]) << i;
        EXPECT_STREQ(gHistory.lines[i], shown[i]);
    }
    EXPECT_EQ(wideColour(1, 18), (CellColour{0xFF, 0xFF, 0xFF}));
    // Column 2 holds the H of " HIT ANY" and column 4 the K of "   KEY!"; the columns before them
    // are blank and have no colour.
    EXPECT_EQ(wideColour(2, 20), (CellColour{0xAA, 0xAA, 0xAA}));
    EXPECT_EQ(wideColour(4, 21), (CellColour{0xAA, 0xAA, 0xAA}));

    pushHistory("CLEAR");  // the sixth: the oldest line goes
    const char* const after[5] = {"CLEAR     ", "GAME OVER!", "          ", " HIT ANY  ", "   KEY!   "};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(wideText(1, 18 + i, 10), after[i]) << i;
    EXPECT_EQ(wideColour(1, 19), (CellColour{0xAA, 0xAA, 0xAA}));
}

TEST_F(GameScreenTest, LongHistoryTextsAreCutToTen) {
    // Eleven characters, one more than a line holds, so the last zero is dropped and column 11
    // must stay black.
    pushHistory("BONUS+10000");
    EXPECT_STREQ(gHistory.lines[0], "BONUS+1000");
    EXPECT_EQ(wideText(1, 18, 11), "BONUS+1000 ");
    EXPECT_TRUE(cellBlack(11, 18));
}

// Rows 19 to 22 are filled with pattern 4 as a marker. One push fills just the top line, and the
// four lines still empty must leave the marker visible, so an empty line is skipped rather than
// drawn as blanks.
TEST_F(GameScreenTest, EmptyHistoryLinesLeaveTheirRowsAsTheyWere) {
    for (int column = 1; column <= 10; ++column)
        for (int row = 19; row <= 22; ++row) drawCell(column, row, 4);
    pushHistory("<LEVEL UP>");
    EXPECT_EQ(wideText(1, 18, 10), "<LEVEL UP>");
    for (int row = 19; row <= 22; ++row) EXPECT_EQ(patternAt(5, row), 4) << row;

    // Empties the stored lines alone; the text on the screen stays until something draws over it.
    clearHistory();
    for (const auto& line : gHistory.lines) EXPECT_STREQ(line, "");
    EXPECT_EQ(wideText(1, 18, 10), "<LEVEL UP>");  // clearing draws nothing
}

}  // namespace
