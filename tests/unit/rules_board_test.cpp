// The Playfield and the falling block: random numbers, the new-game reset, the choice of the next
// block, the preview, loading, collisions and turns.
#include <cstdio>
#include <set>

#include "rules_fixture.h"

namespace {

using BoardTest = RulesTest;

// Checks the generator's range, that a seed fixes the whole sequence, and that another seed gives
// another one. The first 5000 values are kept and serve all three comparisons.
TEST_F(BoardTest, RandomNumbersStayInRangeAndRepeatForOneSeed) {
    seedRandom(12345);
    std::vector<int> first;
    for (int i = 0; i < 5000; ++i) {
        int value = nextRandom();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 32767);
        first.push_back(value);
    }
    seedRandom(12345);
    for (int value : first) ASSERT_EQ(nextRandom(), value);
    // A neighbouring seed must give an unrelated sequence. Chance alone would match about 5000 /
    // 32768, or 0.15, of the values at the same place, so a limit of 100 is generous and still
    // catches sequences that run together.
    seedRandom(12346);
    int same = 0;
    for (int value : first) same += nextRandom() == value ? 1 : 0;
    EXPECT_LT(same, 100);
    // The whole range is used, the top bit included.
    EXPECT_GT(*std::max_element(first.begin(), first.end()), 30000);
    EXPECT_LT(*std::min_element(first.begin(), first.end()), 2000);
}

TEST_F(BoardTest, PositionsOutsideTheBoardReadAsWall) {
    struct Case {
        int column, row;
        std::uint8_t expected;
    };
    // The string's 13 characters fill board columns 1 to 13, and the last string is row 23, just
    // above the floor. The 3 therefore lands at column 1, row 23, which the table below reads
    // back.
    setBoard({"3............"});
    // Written straight into the array as row * 15 + column, so that boardAt's own indexing is
    // tested against it.
    gGame.playfield[0 * 15 + 7] = 5;
    const Case cases[] = {{-1, 0, 255},  {15, 0, 255}, {0, -1, 255}, {7, 25, 255}, {-100, 300, 255},
                          {0, 5, 255},   {14, 5, 255}, {5, 24, 255}, {1, 23, 3},   {7, 0, 5},
                          {13, 23, 0}};
    // Columns 0 and 14 and row 24 are inside the array and read as 255 like the positions outside
    // it, so callers need no bounds check of their own.
    for (const Case& c : cases) EXPECT_EQ(boardAt(c.column, c.row), c.expected) << c.column << "," << c.row;
}

TEST_F(BoardTest, NewGameResetsTheState) {
    installHost("clock 2024-05-06 07:08:09");
    setBlocks({{"00000", "00000", "00200", "00000", "00000"}, {"00000", "00000", "00300", "00000", "00000"},
               {"00000", "00000", "00400", "00000", "00000"}},
              {2, 1, 3});
    gConfig.SPEED = 123;
    gConfig.LEVELPT = 77;
    gConfig.SPECIALPT = 55;
    gConfig.SPECIAL = 1;
    // The score, level, offset and board get stale values first, so that a field startNewGame
    // forgot to set would show.
    gGame.score = 900;
    gGame.level = 4;
    gCellColumnOffset = 0;
    std::memset(gGame.playfield, 7, sizeof gGame.playfield);
    startNewGame();
    EXPECT_TRUE(restIsEmpty(24));
    EXPECT_EQ(gGame.score, 0);
    EXPECT_EQ(gGame.level, 1);
    EXPECT_EQ(gGame.speed, 123);
    EXPECT_EQ(gGame.nextLevelScore, 77);
    EXPECT_EQ(gGame.nextSpecialScore, 55);
    // Row 25 lies below the floor row 24 and stands for no landing yet; the height rule for the
    // special character then does not take the well for a high one.
    EXPECT_EQ(gGame.lastLandingRow, 25);
    EXPECT_EQ(gCellColumnOffset, 13);
    // Block 1 is the only one of level 1 or lower.
    EXPECT_EQ(gGame.nextBlock, 1);
}

TEST_F(BoardTest, TheSameClockGivesTheSameBlocks) {
    setBlocks({{"00000", "00000", "00100", "00000", "00000"}, {"00000", "00000", "00200", "00000", "00000"},
               {"00000", "00000", "00300", "00000", "00000"}, {"00000", "00000", "00400", "00000", "00000"}},
              {1, 1, 1, 1});
    // The sequence begins with startNewGame, which has to seed the generator from the clock:
    // nothing else puts it back between the two runs.
    auto sequence = [] {
        startNewGame();
        std::vector<int> blocks{gGame.nextBlock};
        for (int i = 0; i < 30; ++i) {
            takeNextBlock();
            blocks.push_back(gGame.nextBlock);
        }
        return blocks;
    };
    std::vector<int> first = sequence();
    EXPECT_EQ(sequence(), first);
    // A generator stuck on one block would also repeat itself, so more than one block must appear.
    EXPECT_GT(std::set<int>(first.begin(), first.end()).size(), 1u);
}

// Block 0 is of level 1, block 1 of level 2: the odds of a lower-level block over many draws.
TEST_F(BoardTest, LevelFilterTakesLowerLevelsAtItsOdds) {
    setBlocks({{"00000", "00000", "00100", "00000", "00000"}, {"00000", "00000", "00200", "00000", "00000"}},
              {1, 2});
    seedRandom(99);
    gGame.level = 1;
    // At level 1 the block of level 2 is too high to be taken, which leaves block 0 for every
    // draw, whatever the odds.
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(levelFilter(6), 0);

    struct Case {
        int odds;
        double low, high;   // the share of block 0: (1/2n) / (1/2n + 1/2) = 1 / (n + 1)
    };
    // Odds 6 give block 0 a share of 1/7, about 0.143, and odds 3 give 1/4. Each pair of limits
    // encloses its own share and excludes the other, so mixed-up odds fail.
    for (const Case& c : {Case{6, 0.12, 0.165}, Case{3, 0.22, 0.28}}) {
        for (std::int16_t level : {2, 7}) {
            gGame.level = level;
            int lower = 0;
            const int draws = 20000;
            for (int i = 0; i < draws; ++i) lower += levelFilter(c.odds) == 0 ? 1 : 0;
            // With 20000 draws the share strays by about 0.003 as a standard deviation, so the
            // limits lie many deviations away from the expected values.
            double share = static_cast<double>(lower) / draws;
            if (level == 2) {
                EXPECT_GT(share, c.low) << "odds " << c.odds;
                EXPECT_LT(share, c.high) << "odds " << c.odds;
            } else {
                // Neither block is of the current level: both are lower, so block 0 is half of them.
                EXPECT_GT(share, 0.46);
                EXPECT_LT(share, 0.54);
            }
        }
    }
}

// The odds each caller gives the filter, seen in the blocks it chooses: a new game at odds 3
// (block 0 of level 0 is lower than the first level), the next block of a turn at odds 6 (block 0
// of level 1 at level 2). Block 0's share is 1 / (n + 1).
TEST_F(BoardTest, NewGameAndTurnsDrawLowerLevelsAtTheirOwnOdds) {
    const std::vector<std::vector<std::string>> shapes = {{"00000", "00000", "00100", "00000", "00000"},
                                                          {"00000", "00000", "00200", "00000", "00000"}};
    const int draws = 1500;
    int lower = 0;
    for (int i = 0; i < draws; ++i) {
        char clock[64];
        // A new game seeds itself from the clock, so each round needs another time to be a new
        // draw. The index is counted as seconds: 1499 becomes 00:24:59.
        std::snprintf(clock, sizeof clock, "clock 2024-01-01 %02d:%02d:%02d", i / 3600, i / 60 % 60, i % 60);
        installHost(clock);
        setBlocks(shapes, {0, 1});
        startNewGame();
        lower += gGame.nextBlock == 0 ? 1 : 0;
    }
    double share = static_cast<double>(lower) / draws;
    // Only 1500 draws are made here, with a standard deviation near 0.011, so the limits around
    // 0.25 are wider than in the test of the filter itself.
    EXPECT_GT(share, 0.21) << "a new game draws at odds 3";
    EXPECT_LT(share, 0.29) << "a new game draws at odds 3";

    installHost("");
    setBlocks(shapes, {1, 2});
    // Without the preview the 20000 turns below draw nothing on the screen. The generator is
    // seeded once and runs on from turn to turn.
    gConfig.NEXT = 0;
    seedRandom(4242);
    gGame.level = 2;
    lower = 0;
    for (int i = 0; i < 20000; ++i) {
        takeNextBlock();
        lower += gGame.nextBlock == 0 ? 1 : 0;
    }
    share = static_cast<double>(lower) / 20000;
    EXPECT_GT(share, 0.12) << "a turn draws at odds 6";
    EXPECT_LT(share, 0.165) << "a turn draws at odds 6";
}

TEST_F(BoardTest, SpecialCharacterRules) {
    struct Case {
        const char* name;
        std::int16_t special, score, nextSpecial, rate, lastRow, height;
        bool expectSpecial;
        std::int16_t expectNextSpecial;
    };
    // Two rules can bring the special character: a score strictly above the mark, or a last
    // landing row strictly less than the height, since row 0 is the top. The score rule moves the
    // mark by SPECIALPT, here 50, once per call: 100 becomes 150 even at score 900. In the last
    // case 32740 + 50 would pass the 16-bit limit, so the mark stays at 32767. The height rule
    // leaves the mark alone.
    const Case cases[] = {
        {"switched off, whatever the score", 0, 32000, 10, 1, 0, 25, false, 10},
        {"score equal to the mark", 1, 100, 100, 0, 25, 10, false, 100},
        {"score one above the mark", 1, 101, 100, 0, 25, 10, true, 150},
        {"far above: once per call", 1, 900, 100, 0, 25, 10, true, 150},
        {"rate 0 switches the height rule off", 1, 0, 100, 0, 0, 10, false, 100},
        {"rate 1 while high", 1, 0, 100, 1, 9, 10, true, 100},
        {"landing at the height itself is not high", 1, 0, 100, 1, 10, 10, false, 100},
        {"no ordinary landing yet", 1, 0, 100, 1, 25, 25, false, 100},
        {"the mark stops at the top", 1, 32767, 32740, 0, 25, 10, true, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gConfig.SPECIAL = c.special;
        gConfig.SPECIALPT = 50;
        gConfig.SPECIALRATE = c.rate;
        gConfig.SPECIALHIGHT = c.height;
        gConfig.NEXT = 0;
        gGame.score = c.score;
        gGame.nextSpecialScore = c.nextSpecial;
        gGame.lastLandingRow = c.lastRow;
        gGame.nextBlock = 0;
        takeNextBlock();
        EXPECT_EQ(gGame.nextBlock == kSpecialBlock, c.expectSpecial);
        EXPECT_EQ(gGame.nextSpecialScore, c.expectNextSpecial);
        // The block that was next becomes the current one even when the special character is
        // chosen as the new next.
        EXPECT_EQ(gGame.currentBlock, 0);
    }
}

TEST_F(BoardTest, SpecialCharacterFallsAfterItWasTheNextBlock) {
    gConfig.SPECIAL = 1;
    gConfig.SPECIALRATE = 1;
    gConfig.SPECIALHIGHT = 10;
    gConfig.NEXT = 0;
    gGame.lastLandingRow = 3;
    gGame.nextBlock = 0;
    // The first call chooses the special character as the next block, because row 3 is above
    // height 10 at rate 1. The second makes it current and loads its piece: value 8 at index 12,
    // the centre of the 5 by 5 grid.
    takeNextBlock();
    takeNextBlock();
    EXPECT_EQ(gGame.currentBlock, kSpecialBlock);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(gGame.piece[i], i == 12 ? 8 : 0) << i;
}

TEST_F(BoardTest, PreviewShowsTheNextBlockOnlyWithNext1) {
    for (std::int16_t next : {0, 1}) {
        installHost("");
        setBlocks({{"10000", "00000", "00000", "00000", "00001"}}, {1});
        solidPattern(1);
        solidPattern(8);
        gConfig.NEXT = next;
        // Something already in the box, for the blanking to remove.
        gPlaneScreen.planes[kRedPlane][100 * 80 + 70] = 0xFF;
        gGame.nextBlock = 0;
        takeNextBlock();
        // The preview lies outside the well, from screen cell 32 on, but with either setting the
        // offset must be 13 afterwards, or the falling block would be drawn in the wrong columns.
        EXPECT_EQ(gCellColumnOffset, 13);
        // The block's corner cells at screen cells (32, 3) and (36, 7).
        EXPECT_EQ(pixel(32 * 16 + 3, 3 * 16 + 3), next == 1 ? 7 : 0);
        EXPECT_EQ(pixel(36 * 16 + 15, 7 * 16 + 15), next == 1 ? 7 : 0);
        EXPECT_EQ(pixel(34 * 16, 5 * 16), 0);
        EXPECT_EQ(pixel(560, 100), next == 1 ? 0 : 4);
    }
    installHost("");
    solidPattern(8);
    gConfig.NEXT = 1;
    gConfig.SPECIAL = 1;
    gConfig.SPECIALRATE = 1;
    gConfig.SPECIALHIGHT = 10;
    gGame.lastLandingRow = 0;
    takeNextBlock();
    ASSERT_EQ(gGame.nextBlock, kSpecialBlock);
    // The special character fills just the middle cell of the preview, 32 + 2 across and 3 + 2
    // down. Both its corners are lit, while the last pixel column of the cell to its left stays
    // black.
    EXPECT_EQ(pixel(34 * 16, 5 * 16), 7);
    EXPECT_EQ(pixel(34 * 16 + 15, 5 * 16 + 15), 7);
    EXPECT_EQ(pixel(33 * 16 + 15, 5 * 16), 0);
}

TEST_F(BoardTest, PreviewSettingDoesNotChangeTheBlocks) {
    setBlocks({{"00000", "00000", "00100", "00000", "00000"}, {"00000", "00000", "00200", "00000", "00000"},
               {"00000", "00000", "00300", "00000", "00000"}},
              {1, 1, 1});
    std::vector<int> runs[2];
    for (std::int16_t next : {0, 1}) {
        gConfig.NEXT = next;
        // Both runs start from one seed, so a preview that used up a random number, or skipped
        // one, would shift the second list against the first.
        seedRandom(7);
        for (int i = 0; i < 20; ++i) {
            takeNextBlock();
            runs[next].push_back(gGame.nextBlock);
        }
    }
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(BoardTest, LoadPieceCopiesTheBlockAsStored) {
    setBlocks({{"00000", "00000", "00100", "00000", "00000"}, {"12345", "67890", "00100", "00000", "00009"}},
              {1, 1});
    loadPiece(1);
    // The grid is stored row by row. The digits of the first two rows differ from each other and a
    // lone 9 ends the block, so a copy that is shifted, transposed or cut short does not match.
    const std::uint8_t expected[25] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    EXPECT_EQ(std::memcmp(gGame.piece, expected, 25), 0);
}

TEST_F(BoardTest, TurnsAreQuarterTurnsAboutTheCentre) {
    // An L: the bar at grid column 1, the foot to the right at the bottom.
    const std::vector<std::string> shape = {"01000", "01000", "01100", "00000", "00000"};
    // A left turn takes column c, row r to column r, row 4 - c; the top of the bar at (1, 0) goes
    // to (0, 3). A right turn takes it to column 4 - r, row c, that is (4, 1).
    setPiece(shape);
    turnPieceLeft();
    // The turned piece is copied aside because setPiece then writes the expected shape into the
    // same gGame.piece.
    std::uint8_t left[25];
    std::memcpy(left, gGame.piece, 25);
    setPiece({"00000", "00000", "00100", "11100", "00000"});
    EXPECT_EQ(std::memcmp(left, gGame.piece, 25), 0) << "anticlockwise on the screen";

    setPiece(shape);
    turnPieceRight();
    std::uint8_t right[25];
    std::memcpy(right, gGame.piece, 25);
    setPiece({"00000", "00111", "00100", "00000", "00000"});
    EXPECT_EQ(std::memcmp(right, gGame.piece, 25), 0) << "clockwise on the screen";
}

TEST_F(BoardTest, TurnsUndoEachOtherAndFourMakeAWhole) {
    std::uint8_t start[25];
    // Each cell gets its own value, 1 to 25, so that a cell lost, doubled or put in the wrong
    // place can be seen. The centre, index 12, holds 13 and must not move.
    for (int i = 0; i < 25; ++i) start[i] = static_cast<std::uint8_t>(i + 1);
    std::memcpy(gGame.piece, start, 25);
    turnPieceLeft();
    EXPECT_EQ(gGame.piece[12], 13);
    EXPECT_NE(std::memcmp(gGame.piece, start, 25), 0);
    // Every cell moves to its ring's place a quarter further on: the cells are all still there.
    EXPECT_EQ(std::set<int>(gGame.piece, gGame.piece + 25).size(), 25u);
    turnPieceRight();
    EXPECT_EQ(std::memcmp(gGame.piece, start, 25), 0);
    for (int i = 0; i < 4; ++i) turnPieceLeft();
    EXPECT_EQ(std::memcmp(gGame.piece, start, 25), 0);
    for (int i = 0; i < 4; ++i) turnPieceRight();
    EXPECT_EQ(std::memcmp(gGame.piece, start, 25), 0);
}

TEST_F(BoardTest, CollisionTests) {
    struct Case {
        const char* name;
        std::vector<std::string> piece;
        int x, y;
        int expected;
    };
    // The stack is column 6 in row 22 and columns 5 to 7 in row 23. A case's x and y place the
    // grid's top left corner, so the special character's cell lies at x + 2, y + 2: at (4, 20) it
    // meets the stack at (6, 22), and at (2, 20) it lies over the empty (4, 22).
    setBoard({".....4.......", "....444......"});
    const Case cases[] = {
        {"special over an empty cell", {"00000", "00000", "00800", "00000", "00000"}, 3, 19, 0},
        {"special over the stack", {"00000", "00000", "00800", "00000", "00000"}, 4, 20, 1},
        {"special beside the stack, its empty grid cells over it", {"00000", "00000", "00800", "00000", "00000"}, 2, 20, 0},
        {"special over the wall", {"00000", "00000", "00800", "00000", "00000"}, -2, 5, 1},
        {"special on the floor", {"00000", "00000", "00800", "00000", "00000"}, 5, 22, 1},
        {"special outside above the board", {"00000", "00000", "00800", "00000", "00000"}, 5, -3, 1},
        {"left columns outside, cells inside", {"00011", "00011", "00000", "00000", "00000"}, -2, 0, 0},
        {"a cell in the wall column", {"00111", "00000", "00000", "00000", "00000"}, -2, 0, 1},
        {"a cell past the left edge", {"01111", "00000", "00000", "00000", "00000"}, -2, 0, 1},
        {"right wall", {"11000", "00000", "00000", "00000", "00000"}, 13, 0, 1},
        {"just inside the right wall", {"11000", "00000", "00000", "00000", "00000"}, 12, 0, 0},
        {"resting on the stack", {"00000", "00000", "00000", "01110", "00000"}, 4, 18, 0},
        {"one row lower overlaps", {"00000", "00000", "00000", "01110", "00000"}, 4, 19, 1},
    };
    // Only filled grid cells count: empty ones may lie over the stack, the walls or positions
    // outside the board. For the bar in grid row 3, y 18 puts it on the free row 21 and y 19 on
    // row 22, where column 6 is taken.
    for (const Case& c : cases) {
        setPiece(c.piece);
        EXPECT_EQ(testCollision(c.x, c.y), c.expected) << c.name;
    }
}

TEST_F(BoardTest, ATurnThatMovesACellOutsideCollides) {
    setPiece({"00000", "00000", "00000", "00000", "11111"});
    // At x 0 the bottom row lies over columns 0 (the wall) to 4; grid row 4 sits on board row 10.
    EXPECT_EQ(testCollision(0, 6), 1);
    EXPECT_EQ(testCollision(1, 6), 0);
    setPiece({"00000", "00000", "00000", "00000", "00011"});
    // At x -2 the two cells in grid columns 3 and 4 lie over board columns 1 and 2, which are
    // free. The grid itself may hang over the edge, so a turn has to be tested again at the same
    // place; turning back restores the free position.
    EXPECT_EQ(testCollision(-2, 6), 0);
    turnPieceRight();   // the cells go to grid column 0, that is board column -2
    EXPECT_EQ(testCollision(-2, 6), 1);
    turnPieceLeft();
    EXPECT_EQ(testCollision(-2, 6), 0);
}

TEST_F(BoardTest, DrawAndEraseTouchOnlyTheScreen) {
    solidPattern(3);
    setPiece({"00000", "00000", "00000", "00030", "00333"});
    setBoard({"2............"});
    // A falling block is not part of the board, so the playfield is compared byte for byte after
    // the drawing and the erasing.
    std::uint8_t before[sizeof gGame.playfield];
    std::memcpy(before, gGame.playfield, sizeof before);
    drawPiece(-2, 5);
    // Grid (3, 3) is board column 1, row 8: screen cell (14, 8).
    EXPECT_EQ(pixel(14 * 16 + 5, 8 * 16 + 5), 7);
    // Cell 13 is board column 0 and grid column 2, which is empty in that row: empty grid cells
    // draw nothing. The last filled cell, grid (4, 4), is screen cell (15, 9), and the cell to its
    // right stays black.
    EXPECT_EQ(pixel(13 * 16 + 5, 8 * 16 + 5), 0);
    EXPECT_EQ(pixel(15 * 16 + 15, 9 * 16 + 15), 7);
    EXPECT_EQ(pixel(16 * 16, 9 * 16), 0);
    erasePiece(-2, 5);
    EXPECT_EQ(pixel(14 * 16 + 5, 8 * 16 + 5), 0);
    EXPECT_EQ(pixel(15 * 16 + 15, 9 * 16 + 15), 0);
    EXPECT_EQ(std::memcmp(before, gGame.playfield, sizeof before), 0);
}

// The turn draws the block at every poll; a drawing over it in between, a turned block or
// another place must still be drawn again.
TEST_F(BoardTest, DrawingTheBlockAgainRepairsWhateverWasDrawnOverIt) {
    solidPattern(3);
    setPiece({"00000", "00000", "00300", "00300", "00000"});
    drawPiece(0, 0);
    const int x = (13 + 2) * 16 + 5;
    ASSERT_EQ(pixel(x, 2 * 16 + 5), 7);
    // The block's shape and place are unchanged after this, so a drawPiece that skipped the work
    // because it had just drawn the same block would leave the hole.
    drawCell(2, 2, 0);  // a stray black cell over the block
    ASSERT_EQ(pixel(x, 2 * 16 + 5), 0);
    drawPiece(0, 0);
    EXPECT_EQ(pixel(x, 2 * 16 + 5), 7);

    std::memset(gPlaneScreen.planes, 0, sizeof gPlaneScreen.planes);
    resetGameState();  // the planes blackened without a drawing primitive
    // The reset leaves neither a host nor patterns, so both are set up again before anything is
    // drawn; x still counts on a column offset of 13.
    installHost("");
    solidPattern(3);
    setPiece({"00000", "00000", "00300", "00300", "00000"});
    drawPiece(0, 0);
    EXPECT_EQ(pixel(x, 2 * 16 + 5), 7);

    turnPieceLeft();  // the same place, another shape
    drawPiece(0, 0);
    // The upright pair at grid (2, 2) and (2, 3) now lies flat at (2, 2) and (3, 2). The new cell
    // is one cell of 16 pixels to the right of x, and was black before this drawing.
    EXPECT_EQ(pixel(x + 16, 2 * 16 + 5), 7);
    erasePiece(0, 0);
    drawPiece(0, 1);  // the same shape, another row
    EXPECT_EQ(pixel(x + 16, 3 * 16 + 5), 7);
    // Once erased and drawn a row lower, the block must show in row 3 and leave nothing behind in
    // row 2.
    EXPECT_EQ(pixel(x + 16, 2 * 16 + 5), 0);
}

}  // namespace
