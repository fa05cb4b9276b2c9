// The block file loader: records, rows, level lines, every failure message, and the default
// block set that comes with the game.
#include <gtest/gtest.h>

#include <ostream>

#include <set>
#include <string>
#include <vector>

#include "config/config.h"
#include "data/blocks.h"
#include "loader_fixture.h"

namespace {

// Each test puts block file text on disk, points gConfig at it, runs loadBlockFile and compares
// the return value, the tables in gBlocks and the printed output. The loader is given no
// arguments, so BLOCKNAME and BLOCKNUM must be set before it runs; load() does both. The table of
// cases covers mostly refusals, the tests after it the parsing rules, and the last two tests check
// the shipped block set instead of text written here.
class BlockFileTest : public LoaderTest {
protected:
    // Returns the loader's own result, 0 for a loaded file and 1 for a refused one. A count such
    // as -1, 0 or 256 passes through the cast unchanged, so the loader itself has to deal with it.
    int load(const std::string& content, int count) {
        path_ = write("TEST.BLK", content);
        setName(gConfig.BLOCKNAME, path_);
        gConfig.BLOCKNUM = static_cast<std::int16_t>(count);
        return loadBlockFile();
    }

    // Gives a block's cells as digits, row after row, from its slice of the flat table, which
    // starts at block * kBlockCells. One digit per cell holds only for codes 0 to 9. Call it after
    // a successful load only: a refused file leaves gBlocks.cells null.
    std::string cells(int block) const {
        std::string text;
        for (int i = 0; i < kBlockCells; ++i) text += static_cast<char>('0' + gBlocks.cells[block * kBlockCells + i]);
        return text;
    }

    // Kept because the expected message repeats the file name just as the loader was given it.
    std::string path_;
};

const std::string kEmptyRows = "00000\n00000\n00000\n00000\n00000\n";

struct BlockCase {
    const char* what;
    std::string content;
    int count;
    int result;
    const char* message;  // what follows "reading NAME "
    // Test names show the case itself.
    friend void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.what; }
};

class BlockFileCases : public BlockFileTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockFileCases, ResultAndMessage) {
    const BlockCase& c = GetParam();
    EXPECT_EQ(load(c.content, c.count), c.result) << c.what;
    EXPECT_EQ(output(), "reading " + path_ + " " + c.message) << c.what;
    if (c.result != 0) {
        EXPECT_EQ(gBlocks.cells, nullptr) << "a refused file leaves no table";
    }
}

// A set with no block of level 1 gets the level message even when its rows are well formed, and
// BLOCKNUM 0 ends the same way. Faults of form get the other message: in the record of six rows,
// the sixth stands where the next ";" line is due.
INSTANTIATE_TEST_SUITE_P(
    Table, BlockFileCases,
    ::testing::Values(
        BlockCase{"two records without level lines", ";a\n" + kEmptyRows + ";b\n" + kEmptyRows, 2, 0, "\n"},
        BlockCase{"every block of level 2", ";a\nLEVEL=2\n" + kEmptyRows + ";b\nLEVEL=2\n" + kEmptyRows, 2, 1,
                  "/ illegal level definition in block data\n"},
        BlockCase{"fewer records than BLOCKNUM", ";a\n" + kEmptyRows, 2, 1, "/ illigal block file\n"},
        BlockCase{"a record of six rows", ";a\n" + kEmptyRows + "00000\n;b\n" + kEmptyRows, 2, 1,
                  "/ illigal block file\n"},
        BlockCase{"a file cut inside a record", ";a\n00000\n00000\n", 1, 1, "/ illigal block file\n"},
        BlockCase{"a level line as the last line", ";a\n00000\n00000\n00000\n00000\nLEVEL=1\n", 1, 1,
                  "/ illigal block file\n"},
        BlockCase{"BLOCKNUM 0", ";a\n" + kEmptyRows, 0, 1, "/ illegal level definition in block data\n"},
        BlockCase{"BLOCKNUM beyond the level array", ";a\n" + kEmptyRows, 256, 1, "/ illigal block file\n"},
        BlockCase{"a negative BLOCKNUM", ";a\n" + kEmptyRows, -1, 1, "/ illigal block file\n"},
        BlockCase{"a row of four cells", ";a\n00000\n0330\n00000\n00000\n00000\n", 1, 1, "/ illigal block file\n"},
        BlockCase{"a row cut short by a comment", ";a\n00000\n03;30\n00000\n00000\n00000\n", 1, 1,
                  "/ illigal block file\n"},
        BlockCase{"a letter in a row", ";a\n00000\n03a30\n00000\n00000\n00000\n", 1, 1, "/ illigal block file\n"},
        BlockCase{"a lower-case level line is a row", ";a\nlevel=2\n" + kEmptyRows, 1, 1, "/ illigal block file\n"},
        BlockCase{"an empty file", "", 1, 1, "/ illigal block file\n"}));

TEST_F(BlockFileTest, MissingFileCannotOpen) {
    // load() would create the file, so the name is set directly here.
    setName(gConfig.BLOCKNAME, dir_ + "/NONE.BLK");
    EXPECT_EQ(loadBlockFile(), 1);
    EXPECT_EQ(output(), "reading " + dir_ + "/NONE.BLK / can't open\n");
}

TEST_F(BlockFileTest, RowsAreCleanedAndCutToFiveCells) {
    // Blanks, tabs, quotes and a trailing comment drop out before cells are counted: "0"0300
    // becomes 00300, and the seven cells of 0333000 are cut to 03330.
    ASSERT_EQ(load("; T block\n"
                   "0 0 0 0 0\n"
                   "\t0 3 3 3 0 ; the bar\n"
                   "\"0\"0300\n"
                   "0333000\n"
                   "12345\n",
                   1),
              0);
    EXPECT_EQ(cells(0), "00000" "03330" "00300" "03330" "12345");
    EXPECT_EQ(gBlocks.level[0], 1);
}

TEST_F(BlockFileTest, LevelLinesStandBeforeAnyRowAndTheLastOneCounts) {
    // Level lines do not count as rows, so the second record still has five; its LEVEL=3 replaces
    // LEVEL=4. The third has no level line and is back at 1 rather than keeping the 3 before it.
    ASSERT_EQ(load(";0\nLEVEL=2\n" + kEmptyRows +
                       ";1\n11111\n22222\nLEVEL=4\n33333\n44444\nLEVEL=3\n55555\n" +
                       ";2 level 1, a CR LF file line\r\n00000\r\n00000\r\n00100\r\n00000\r\n00000\r\n",
                   3),
              0);
    EXPECT_EQ(gBlocks.level[0], 2);
    EXPECT_EQ(gBlocks.level[1], 3);
    EXPECT_EQ(gBlocks.level[2], 1);
    EXPECT_EQ(cells(1), "11111" "22222" "33333" "44444" "55555");
    EXPECT_EQ(cells(2), "00000" "00000" "00100" "00000" "00000");
}

TEST_F(BlockFileTest, RecordsBeyondBlocknumAreNotRead) {
    // The garbage line would spoil the file if the loader read on after the one record asked for.
    ASSERT_EQ(load(";0\n" + kEmptyRows + ";1\nLEVEL=5\n" + kEmptyRows + "garbage\n", 1), 0);
    EXPECT_EQ(gBlocks.level[0], 1);
}

TEST_F(BlockFileTest, TheFullTableOf255Blocks) {
    std::string content;
    for (int i = 0; i < kMaxBlocks; ++i) content += ";\nLEVEL=" + std::to_string(i % 7 + 1) + "\n" + kEmptyRows;
    ASSERT_EQ(load(content, kMaxBlocks), 0);
    // For 255 blocks the last index is 254, and 254 % 7 + 1 is 3.
    EXPECT_EQ(gBlocks.level[kMaxBlocks - 1], (kMaxBlocks - 1) % 7 + 1);
}

// The blocks that come with the game: 31 of them, each a connected shape of the seven block
// codes, with plenty to choose from at level 1 and new ones on the following levels.
TEST_F(BlockFileTest, DefaultBlockSetIsSane) {
    useDefaultDataSet();
    setName(gConfig.BLOCKNAME, "meridoka.blk");
    // The test never sets BLOCKNUM, so this checks the configured count that the loop below relies
    // on.
    ASSERT_EQ(gConfig.BLOCKNUM, 31);
    ASSERT_EQ(loadBlockFile(), 0) << output();
    std::set<int> levels, codes;
    int levelOne = 0;
    for (int b = 0; b < 31; ++b) {
        levels.insert(gBlocks.level[b]);
        if (gBlocks.level[b] == 1) {
            ++levelOne;
            std::set<int> own;
            for (int i = 0; i < kBlockCells; ++i)
                if (gBlocks.cells[b * kBlockCells + i]) own.insert(gBlocks.cells[b * kBlockCells + i]);
            // An empty block would fail here too, with a size of 0.
            EXPECT_EQ(own.size(), 1u) << "level-1 block " << b << " is of one code";
        }
        std::vector<int> solid;
        for (int i = 0; i < kBlockCells; ++i) {
            int code = gBlocks.cells[b * kBlockCells + i];
            EXPECT_LE(code, 7) << "block " << b;
            if (code) {
                solid.push_back(i);
                codes.insert(code);
            }
        }
        // The fill below starts from solid[0], so an empty block must stop the test here.
        ASSERT_FALSE(solid.empty()) << "block " << b;
        // Connected: a flood fill from the first cell reaches every cell.
        std::set<int> reached{solid[0]};
        std::vector<int> todo{solid[0]};
        while (!todo.empty()) {
            int i = todo.back();
            todo.pop_back();
            for (int j : solid) {
                // Cell i lies in row i / 5, column i % 5, and only a squared distance of 1 is a
                // shared edge. Cells 7 and 8 give 0 + 1, neighbours; cells 4 and 5 give 1 + 16, so
                // a row's end does not join the next row's start. insert().second is true only the
                // first time, so no cell is queued twice and the loop ends.
                int dr = j / 5 - i / 5, dc = j % 5 - i % 5;
                if (dr * dr + dc * dc == 1 && reached.insert(j).second) todo.push_back(j);
            }
        }
        EXPECT_EQ(reached.size(), solid.size()) << "block " << b << " is in one piece";
    }
    EXPECT_GE(levelOne, 8);
    EXPECT_EQ(codes, (std::set<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(*levels.begin(), 1);
    EXPECT_GE(*levels.rbegin(), 5);
}

// From level 2 on, blocks of the current level come six times as often as older ones. So each
// level's own blocks must carry every code that came before, or a colour the player has been
// gathering in the well would all but stop coming and its group could never be finished.
TEST_F(BlockFileTest, EveryLevelKeepsTheEarlierColoursComing) {
    useDefaultDataSet();
    setName(gConfig.BLOCKNAME, "meridoka.blk");
    ASSERT_EQ(loadBlockFile(), 0) << output();
    std::set<int> levels;
    for (int b = 0; b < gConfig.BLOCKNUM; ++b) levels.insert(gBlocks.level[b]);
    std::set<int> earlier;
    // The set runs in ascending order, so earlier holds the codes of the lower levels only, and is
    // empty for the first. If level 1 had codes 1 and 2 and level 2 had 2 and 3, code 1 would be
    // reported for level 2.
    for (int level : levels) {
        std::set<int> own;
        for (int b = 0; b < gConfig.BLOCKNUM; ++b) {
            if (gBlocks.level[b] != level) continue;
            for (int i = 0; i < kBlockCells; ++i)
                if (gBlocks.cells[b * kBlockCells + i]) own.insert(gBlocks.cells[b * kBlockCells + i]);
        }
        for (int code : earlier) EXPECT_TRUE(own.count(code)) << "level " << level << " brings no code " << code;
        earlier.insert(own.begin(), own.end());
    }
}

}  // namespace
