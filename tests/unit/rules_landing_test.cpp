// Landing and clearing: locking a block in, the outlines, the region marks, clear steps with
// their scores and messages, chains, the level and the speed, the special character, settling.
#include <functional>
#include <random>

#include "rules_fixture.h"

namespace {

using LandingTest = RulesTest;

// The single cell sits at index 12 of the 5 x 5 grid (row 2, column 2), so landBlock(x, y) puts it
// at board column x + 2, row y + 2: (2, 21) means column 4, row 23.
const std::vector<std::string> kOneCell = {"00000", "00000", "00100", "00000", "00000"};

// Lands one cell of any code at a board position. The 2 taken from column and row undoes the place
// of index 12 in the grid, so column 1 gives x = -1, which is a valid position. Block 0 makes this
// an ordinary landing, not one of the special character.
void landOneCell(std::uint8_t code, int column, int row) {
    std::memset(gGame.piece, 0, sizeof gGame.piece);
    gGame.piece[12] = code;
    gGame.currentBlock = 0;
    landBlock(column - 2, row - 2);
}

// One landing and the whole state expected after it. x and y place the top left corner of the 5 x
// 5 grid, not a filled cell. Strings start at board column 1, so character 0 of a row is column 1.
// Rows of the well above those in after must be empty.
struct LandingCase {
    const char* name;
    std::int16_t clearBlock;
    std::int16_t drop;
    std::vector<std::string> before;   // the lowest rows of the well
    std::vector<std::string> piece;
    int x, y;
    std::vector<std::string> after;
    std::vector<std::string> history;  // newest first
    int score;
    int clearSteps;
};

// Runs each landing on a fresh world and checks board, messages, score, speed and landing row
// together. A cleared cell scores 1 point, and a step that clears two or more codes adds 200 once:
// five codes and 8 cells still give 208. The history shows those 200 points as DOUBLE2000.
TEST_F(LandingTest, LandingsAndTheirClears) {
    // In the chain of three the landed 3 meets the 3 at row 21 and both go. The 2 above drops onto
    // the 2 at row 22, and after that pair the 1 drops onto the 1 at row 23. That scores 2, then 2
    // + 100, then 2 + 150, 256 in all over three steps. In the code 11 case the B vanishes as
    // well, but neither CLEAR 4 nor the score counts it.
    const LandingCase cases[] = {
        {"four side by side", 4, 0, {"111.........."}, kOneCell, 2, 21, {"............."}, {"CLEAR 4"}, 4, 1},
        {"four one above another", 4, 0, {"1............", "1............", "1............"}, kOneCell, -1, 18,
         {".............", ".............", ".............", "............."}, {"CLEAR 4"}, 4, 1},
        {"four touching at corners", 4, 0, {"1............", ".1...........", "..1..........", "............."},
         kOneCell, 2, 21, {"1............", ".1...........", "..1..........", "...1........."}, {}, 0, 0},
        {"a group one short stays", 4, 0, {"22..........."}, {"00000", "00000", "00200", "00000", "00000"}, 1, 21,
         {"222.........."}, {}, 0, 0},
        {"the last cell clears the whole joined group", 4, 0, {"222.222......"},
         {"00000", "00000", "00200", "00000", "00000"}, 2, 21, {"............."}, {"CLEAR 7"}, 7, 1},
        {"CLEARBLOCK 1 clears everything", 1, 0, {"2.3..........", "1234........5"}, kOneCell, 4, 20,
         {".............", "............."}, {"DOUBLE2000", "CLEAR 8"}, 208, 1},
        {"CLEARBLOCK 0 clears everything", 0, 0, {"2.3..........", "1234........5"}, kOneCell, 4, 20,
         {".............", "............."}, {"DOUBLE2000", "CLEAR 8"}, 208, 1},
        {"two codes at once are a double", 4, 0, {"111..333....."}, {"00000", "00000", "00000", "00000", "00130"}, 2,
         19, {"............."}, {"DOUBLE2000", "CLEAR 8"}, 208, 1},
        {"two groups of one code are no double", 4, 0, {"111..........", "......111...."},
         {"00000", "00000", "00000", "00100", "00001"}, 2, 19, {".............", "............."}, {"CLEAR 8"}, 8, 1},
        {"DROP 0: a cell left of the cleared columns hangs on", 4, 0, {"5.........2..", "........111.."}, kOneCell,
         10, 21, {"5............", "..........2.."}, {"CLEAR 4"}, 4, 1},
        {"DROP 1: every column settles", 4, 1, {"5.........2..", "........111.."}, kOneCell, 10, 21,
         {".............", "5.........2.."}, {"CLEAR 4"}, 4, 1},
        {"cells fall one by one", 4, 0, {"..7.8........", "...2.........", ".111........."}, kOneCell, 3, 21,
         {".............", ".............", "..728........"}, {"CLEAR 4"}, 4, 1},
        {"a landed code 11 goes with the next clear", 4, 0, {"B.111........"}, kOneCell, 4, 21,
         {"............."}, {"CLEAR 4"}, 4, 1},
        {"a chain of three", 2, 0,
         {"1............", "2............", ".............", "3............", "2............", "1............"},
         {"00000", "00000", "00300", "00000", "00000"}, -1, 18,
         {".............", ".............", ".............", ".............", ".............", "............."},
         {"BONUS+1500", "CLEAR 2", "BONUS+1000", "CLEAR 2", "CLEAR 2"}, 256, 3},
    };
    for (const LandingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A full reset for each case, because history, speed and configuration would otherwise
        // carry over from the case before. It also puts the level mark back to 30000, so a score
        // near 1000 adds no level line to the history.
        installHost("");
        gConfig.CLEARBLOCK = c.clearBlock;
        gConfig.DROP = c.drop;
        // A floor of 1 keeps the limit out of the way, so that the speed shows 2 less for each
        // clear step: 100 becomes 94 after the chain of three.
        gConfig.SPEEDMIN = 1;
        gGame.speed = 100;
        gGame.score = 1000;
        setBoard(c.before);
        setPiece(c.piece);
        gGame.currentBlock = 0;
        landBlock(c.x, c.y);
        EXPECT_EQ(boardRows(static_cast<int>(c.after.size())), c.after);
        EXPECT_TRUE(restIsEmpty(static_cast<int>(c.after.size())));
        EXPECT_EQ(history(), c.history);
        EXPECT_EQ(gGame.score, 1000 + c.score);
        EXPECT_EQ(gGame.speed, 100 - 2 * c.clearSteps);
        // The row kept is that of the grid's top edge: a cell that lands on row 23 with y = 21
        // leaves 21 here.
        EXPECT_EQ(gGame.lastLandingRow, c.y);
        EXPECT_EQ(gConfig.DROP, c.drop);
    }
}

TEST_F(LandingTest, LockInNeverWritesWallsFloorOrOutside) {
    setBoard({"............."});
    setPiece({"11001", "00000", "00000", "00000", "11111"});
    gGame.currentBlock = 0;
    // The one cell that gets into the well must stay to be checked, so the group size is set far
    // above 1.
    gConfig.CLEARBLOCK = 10;
    // Grid column 0 lies outside the board, column 1 over the wall; grid row 4 over the floor.
    landBlock(-1, 20);
    EXPECT_EQ(boardAt(3, 20), 1);
    EXPECT_EQ(boardAt(1, 20), 0);
    // Column 14 matters here too: a write to column -1 of row 20 would hit index 20 * 15 - 1 =
    // 299, which is column 14 of row 19.
    for (int row = 0; row < 25; ++row) {
        EXPECT_EQ(boardAt(0, row), 255);
        EXPECT_EQ(boardAt(14, row), 255);
    }
    for (int column = 0; column < 15; ++column) EXPECT_EQ(boardAt(column, 24), 255);
    // Only the one cell inside the well was written.
    gGame.playfield[20 * 15 + 3] = 0;
    EXPECT_TRUE(restIsEmpty(24));
    EXPECT_TRUE(history().empty());
}

// The score must exceed the mark, so 96 + 4 = 100 does not raise the level but 97 + 4 = 101 does.
// The new mark is the old mark plus LEVELPT, not the score plus LEVELPT: at 904 points it still
// moves only from 100 to 150. In the last case 32700 + 500 would be 33200, so it stops at 32767,
// the top of a signed 16-bit number.
TEST_F(LandingTest, LevelRisesOnlyPastTheMarkAndOncePerClear) {
    struct Case {
        const char* name;
        std::int16_t score, nextLevel, levelPt;
        std::int16_t expectLevel, expectNextLevel;
    };
    // The clear below adds 4 to the score.
    const Case cases[] = {
        {"equal to the mark", 96, 100, 50, 1, 100},
        {"one past the mark", 97, 100, 50, 2, 150},
        {"far past: one level only", 900, 100, 50, 2, 150},
        {"the mark stops at the top", 32760, 32700, 500, 2, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        installHost("");
        gConfig.CLEARBLOCK = 4;
        gConfig.LEVELPT = c.levelPt;
        gGame.score = c.score;
        gGame.nextLevelScore = c.nextLevel;
        setBoard({"111.........."});
        landOneCell(1, 4, 23);
        EXPECT_EQ(gGame.level, c.expectLevel);
        EXPECT_EQ(gGame.nextLevelScore, c.expectNextLevel);
        std::vector<std::string> expected = {"CLEAR 4"};
        // The level line is written after the clear line, and the history runs newest first, so it
        // goes in front.
        if (c.expectLevel == 2) expected.insert(expected.begin(), "<LEVEL UP>");
        EXPECT_EQ(history(), expected);
    }
}

TEST_F(LandingTest, SpeedStopsAtItsFloor) {
    gConfig.CLEARBLOCK = 4;
    gConfig.SPEEDMIN = 50;
    gGame.speed = 51;
    // The first clear would take 51 to 49 and must stop at 50; the next two start on the floor and
    // must stay there. Each round needs a new board because the clear empties the last one.
    for (int expected : {50, 50, 50}) {
        setBoard({"111.........."});
        landOneCell(1, 4, 23);
        EXPECT_EQ(gGame.speed, expected);
    }
    // A landing that clears nothing leaves the speed alone.
    gGame.speed = 80;
    setBoard({"............."});
    landOneCell(1, 4, 23);
    EXPECT_EQ(gGame.speed, 80);
}

TEST_F(LandingTest, ScoreDoesNotWrapPastTheTop) {
    gConfig.CLEARBLOCK = 2;
    gGame.score = 32700;
    // The chain of three again, worth 256 points: 32700 + 256 = 32956 lies past 32767.
    setBoard({"1............", "2............", ".............", "3............", "2............", "1............"});
    setPiece({"00000", "00000", "00300", "00000", "00000"});
    gGame.currentBlock = 0;
    landBlock(-1, 18);
    EXPECT_EQ(gGame.score, 32767);
}

TEST_F(LandingTest, SpecialCharacterClearsEveryCellOfItsCode) {
    gConfig.SPECIAL = 1;
    gConfig.CLEARBLOCK = 4;
    gConfig.DROP = 0;
    // The four 3s do not touch one another, so a count of 4 can only come from matching the code
    // across the whole well. The two 1s are a group below CLEARBLOCK and stay.
    setBoard({".....3.......", "...........5.", "3....1.......", "23...1.3....."});
    gGame.currentBlock = kSpecialBlock;
    loadPiece(kSpecialBlock);
    // A value other than the landing's y of 20, so the check at the end can tell that a special
    // landing leaves lastLandingRow alone, unlike an ordinary one.
    std::int16_t lastRow = gGame.lastLandingRow = 17;
    landBlock(6, 20);   // the character over column 8, row 22, on the 3 below it
    // The 5 falls from row 21 to row 23 although DROP is 0 and its column lost no cell. The
    // setting itself must still read 0 afterwards.
    EXPECT_EQ(boardRows(4), (std::vector<std::string>{".............", ".............", ".....1.......",
                                                       "2....1.....5."}));
    EXPECT_TRUE(restIsEmpty(4));
    EXPECT_EQ(history(), std::vector<std::string>{"CLEAR 4"});
    EXPECT_EQ(gConfig.DROP, 0);
    EXPECT_EQ(gGame.lastLandingRow, lastRow);
}

TEST_F(LandingTest, SpecialCharacterOnTheFloorClearsNothing) {
    gConfig.SPECIAL = 1;
    gConfig.CLEARBLOCK = 4;
    // The 5 hangs over an empty cell on purpose: it must still hang there afterwards, since a
    // landing that clears nothing does not settle the well either.
    const std::vector<std::string> rows = {"....5........", "2.........1.."};
    setBoard(rows);
    gGame.currentBlock = kSpecialBlock;
    loadPiece(kSpecialBlock);
    landBlock(4, 21);   // over column 6, row 23
    EXPECT_EQ(boardRows(2), rows);
    EXPECT_TRUE(restIsEmpty(2));
    EXPECT_TRUE(history().empty());
}

TEST_F(LandingTest, SpecialCharacterWithTwoCodesInOneStepIsADouble) {
    gConfig.SPECIAL = 1;
    gConfig.CLEARBLOCK = 4;
    // The 3s are cleared by the character; the 2s make a group of four in the same step.
    setBoard({"2222.........", "3.........3.."});
    gGame.currentBlock = kSpecialBlock;
    loadPiece(kSpecialBlock);
    landBlock(9, 20);   // over column 11, row 22: the cell below is the 3 at (11, 23)
    EXPECT_TRUE(restIsEmpty(0));
    EXPECT_EQ(history(), (std::vector<std::string>{"DOUBLE2000", "CLEAR 6"}));
}

// Outlines: white lines on the cells' outermost pixels where the neighbour differs. Patterns are
// black here, so only the lines show.
TEST_F(LandingTest, OutlinesFollowTheNeighbours) {
    // One pixel and the colour number expected there; 7 means lit in all three planes, 0 in none.
    struct Probe {
        int x, y, colour;
    };
    struct Case {
        const char* name;
        std::vector<std::string> before;
        std::uint8_t code;
        int column;
        std::vector<Probe> probes;
    };
    // Column 5, row 23 has its top-left pixel at (288, 368); column 6 at (304, 368).
    const Case cases[] = {
        {"a lone cell on the floor has four sides", {"............."}, 2, 5,
         {{303, 368, 7}, {303, 383, 7}, {288, 375, 7}, {295, 368, 7}, {295, 383, 7}, {295, 375, 0}, {304, 375, 0},
          {287, 375, 0}}},
        {"two cells of one code have no line between", {".....2......."}, 2, 5,
         {{303, 375, 0}, {304, 375, 0}, {288, 375, 7}, {319, 375, 7}, {300, 368, 7}, {310, 368, 7}}},
        {"two codes both draw their facing edge", {".....3......."}, 2, 5,
         {{303, 375, 7}, {304, 375, 7}, {302, 375, 0}, {305, 375, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        installHost("");
        gConfig.CLEARBLOCK = 4;
        setBoard(c.before);
        landOneCell(c.code, c.column, 23);
        for (const Probe& p : c.probes) EXPECT_EQ(pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
    }
}

TEST_F(LandingTest, LandingRedrawsTheNeighboursEdges) {
    gConfig.CLEARBLOCK = 4;
    setBoard({"...2........."});
    setDrawColour(7);
    redrawCell(4, 23);
    // Without this line on the screen first, the later check for 0 at the same pixel would pass
    // even if the landing redrew nothing.
    ASSERT_EQ(pixel(287, 375), 7);   // the old cell's right edge
    landOneCell(2, 5, 23);
    EXPECT_EQ(pixel(287, 375), 0);
    EXPECT_EQ(pixel(288, 375), 0);
    EXPECT_EQ(pixel(303, 375), 7);
}

// The largest region possible, 24 * 13 = 312 cells. Row 0 has no wall above it, so the fill has to
// stop at the top edge by itself.
TEST_F(LandingTest, TheFillCopesWithAWholeWellOfOneCode) {
    for (int row = 0; row < 24; ++row) {
        for (int column = 1; column <= 13; ++column) gGame.playfield[row * 15 + column] = 4;
    }
    gRegionCode = 4;
    gRegionSize = 0;
    markRegion(7, 12);
    EXPECT_EQ(gRegionSize, 312);
    EXPECT_EQ(boardRows(24), std::vector<std::string>(24, "#############"));
    // The fill looks for cells equal to gRegionCode, and the cells now carry the mark, so the code
    // to look for must carry it as well.
    gRegionCode = 4 | kClearMark;
    unmarkRegion(1, 0);
    EXPECT_EQ(boardRows(24), std::vector<std::string>(24, "4444444444444"));
    // With a count of 24 no playable row is left above, so this checks just the walls and the
    // floor.
    EXPECT_TRUE(restIsEmpty(24));

    // One more than the region holds, so markRegions must leave it unmarked; at exactly 312 the
    // marks stay. CLEARBLOCK is thus the smallest size that clears.
    gConfig.CLEARBLOCK = 313;
    markRegions();
    EXPECT_EQ(boardRows(24), std::vector<std::string>(24, "4444444444444"));
    gConfig.CLEARBLOCK = 312;
    markRegions();
    EXPECT_EQ(boardRows(24), std::vector<std::string>(24, "#############"));
    EXPECT_TRUE(restIsEmpty(24));
}

// The marks, compared with the fill as a plain recursion would make it, on random boards.
TEST_F(LandingTest, MarksMatchTheRecursiveRules) {
    // The fixed seed gives the same boards on every run, so the trial number in a failure is
    // enough to find the board again.
    std::mt19937 random(2024);
    for (int trial = 0; trial < 200; ++trial) {
        std::int16_t clearBlock = static_cast<std::int16_t>(1 + trial % 7);
        gConfig.CLEARBLOCK = clearBlock;
        setBoard({});
        for (int row = 0; row < 24; ++row) {
            for (int column = 1; column <= 13; ++column) {
                int code = static_cast<int>(random() % 4);
                // Now and then a cell already marked, as a special landing leaves them.
                if (code != 0 && random() % 20 == 0) code |= kClearMark;
                gGame.playfield[row * 15 + column] = static_cast<std::uint8_t>(code);
            }
        }
        std::uint8_t expected[sizeof gGame.playfield];
        std::memcpy(expected, gGame.playfield, sizeof expected);
        std::uint8_t code = 0;
        int size = 0;
        // Does the work of both markRegion and unmarkRegion, with code and size standing in for
        // gRegionCode and gRegionSize. Each visit changes the cell so that it no longer equals
        // code, which ends the recursion. Walls stop it because their value never equals code.
        std::function<void(int, int, bool)> fill = [&](int column, int row, bool mark) {
            if (column < 0 || column > 14 || row < 0 || row > 24) return;
            std::uint8_t& cell = expected[row * 15 + column];
            if (cell != code) return;
            if (mark) {
                ++size;
                cell |= kClearMark;
            } else {
                cell &= static_cast<std::uint8_t>(~kClearMark);
            }
            fill(column - 1, row, mark);
            fill(column + 1, row, mark);
            fill(column, row - 1, mark);
            fill(column, row + 1, mark);
        };
        for (int row = 0; row < 24; ++row) {
            for (int column = 1; column <= 13; ++column) {
                std::uint8_t cell = expected[row * 15 + column];
                // A marked cell is either part of a group already counted or was marked from the
                // start; skipping it keeps each group from being counted twice.
                if (cell == 0 || (cell & kClearMark)) continue;
                code = cell;
                size = 0;
                fill(column, row, true);
                if (size < clearBlock) {
                    // The second fill follows the marked code, so it also unmarks touching cells
                    // of that code that were marked from the start. With a group size of 4, a lone
                    // 1 beside an already marked 1 leaves both unmarked. markRegions must match
                    // this too.
                    code |= kClearMark;
                    fill(column, row, false);
                }
            }
        }
        markRegions();
        ASSERT_EQ(std::memcmp(expected, gGame.playfield, sizeof expected), 0) << "trial " << trial;
    }
}

}  // namespace
