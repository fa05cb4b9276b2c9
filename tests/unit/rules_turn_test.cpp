// The turn of one block on the scripted machine: entry, the fall count, and the keys.
#include "rules_fixture.h"

namespace {

using TurnTest = RulesTest;

const std::vector<std::string> kOneCell = {"00000", "00000", "00100", "00000", "00000"};
const std::vector<std::string> kBar = {"00100", "00100", "00100", "00100", "00100"};
// An L, so that a turn the other way, or a refused turn undone the wrong way, lands elsewhere.
const std::vector<std::string> kEll = {"01000", "01000", "01100", "00000", "00000"};

// The next block of the turn is block 0 of a one-block table.
void useBlock(const std::vector<std::string>& shape) {
    RulesTest::setBlocks({shape}, {1});
    gGame.nextBlock = 0;
    gConfig.NEXT = 0;
}

TEST_F(TurnTest, ABlockWithNoRoomEndsTheGameBeforeAnyKeyIsRead) {
    installHost("KP4");
    useBlock(kOneCell);
    setBoard({});
    gGame.playfield[2 * 15 + 7] = 3;
    EXPECT_EQ(runTurn(), 0);
    EXPECT_EQ(headlessPollCount(), 0);
    EXPECT_EQ(boardAt(7, 2), 3);
    EXPECT_TRUE(history().empty());
}

TEST_F(TurnTest, TheBlockFallsEverySpeedPolls) {
    for (std::int16_t speed : {1, 7, 30}) {
        SCOPED_TRACE(speed);
        installHost("");
        useBlock(kOneCell);
        gGame.speed = speed;
        EXPECT_EQ(runTurn(), 1);
        // 21 fall steps from row 2 to row 23, and the one that finds the floor.
        EXPECT_EQ(headlessPollCount(), 22 * speed);
        EXPECT_EQ(boardRows(1), std::vector<std::string>{"......1......"});
    }
}

// The cell enters right above a stack cell, so the first fall step lands it, unless a LEFT that
// comes in time moves it over the empty column beside first.
TEST_F(TurnTest, AKeyInTheLastPollComesBeforeTheFallStep) {
    struct Case {
        const char* script;
        std::vector<std::string> after;   // rows 2 and 3, then the floor row
    };
    const Case cases[] = {
        {"wait 4 KP4", {".............", "......5......", ".....1......."}},
        {"wait 5 KP4", {"......1......", "......5......", "............."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        installHost(c.script);
        useBlock(kOneCell);
        gGame.speed = 5;
        gGame.playfield[3 * 15 + 7] = 5;
        EXPECT_EQ(runTurn(), 1);
        std::vector<std::string> rows = boardRows(22);
        EXPECT_EQ((std::vector<std::string>{rows[0], rows[1], rows[21]}), c.after);
    }
}

TEST_F(TurnTest, WithNoSpeedTheKeyboardIsNeverLookedAt) {
    for (std::int16_t speed : {0, -5}) {
        installHost("KP4 KP4");
        useBlock(kOneCell);
        gGame.speed = speed;
        EXPECT_EQ(runTurn(), 1);
        EXPECT_EQ(headlessPollCount(), 0);
        EXPECT_EQ(boardRows(1), std::vector<std::string>{"......1......"});
    }
}

TEST_F(TurnTest, DownNeverLandsNorRestartsTheCount) {
    std::string script;
    for (int i = 0; i < 30; ++i) script += "KP0 ";
    installHost(script);
    useBlock(kOneCell);
    gGame.speed = 100;
    EXPECT_EQ(runTurn(), 1);
    // 21 DOWNs bring the cell to the floor, the other nine are blocked; the first fall step
    // after 100 polls lands it.
    EXPECT_EQ(headlessPollCount(), 100);
    EXPECT_EQ(boardRows(1), std::vector<std::string>{"......1......"});
}

struct KeyCase {
    const char* name;
    const char* script;
    std::vector<std::string> shape;
    std::vector<std::string> before;
    std::vector<std::string> after;
};

TEST_F(TurnTest, KeysMoveTurnAndDropTheBlock) {
    const KeyCase cases[] = {
        {"drop with 2", "KP2", kOneCell, {"......5......", "......4......"},
         {"......1......", "......5......", "......4......"}},
        {"drop with space", "SPACE", kOneCell, {"............."}, {"......1......"}},
        {"left to the wall and against it", "KP4 KP4 KP4 KP4 KP4 KP4 KP4 KP4 KP2", kOneCell, {"............."},
         {"1............"}},
        {"right to the wall and against it", "KP6 KP6 KP6 KP6 KP6 KP6 KP6 KP6 KP2", kOneCell, {"............."},
         {"............1"}},
        {"left is blocked by the stack",
         "KP0 KP0 KP0 KP0 KP0 KP0 KP0 KP0 KP0 KP0 KP0 KP0 KP0 KP0 KP0 KP0 KP0 KP0 KP0 KP0 KP0 KP4 KP4 KP2",
         kOneCell, {".....5.......", "....55......."}, {".....5.......", "....551......"}},
        {"ring turns a quarter", "KP5 KP2", kBar, {"............."}, {"....11111...."}},
        {"ring refused beside the wall", "KP4 KP4 KP4 KP4 KP4 KP4 KP5 KP2", kBar,
         {".............", ".............", ".............", ".............", "............."},
         {"1............", "1............", "1............", "1............", "1............"}},
        {"ring turns anticlockwise", "KP5 KP2", kEll, {"............."},
         {"......1......", "....111......"}},
        {"a refused ring leaves the block as it was", "KP4 KP4 KP4 KP4 KP4 KP4 KP5 KP2", kEll,
         {"............."}, {"1............", "1............", "11..........."}},
        {"other keys do nothing", "a 7 TAB KP9 KP2", kOneCell, {"............."}, {"......1......"}},
        {"the key that ends a pause is used up", "ESC KP4 KP2", kOneCell, {"............."}, {"......1......"}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        installHost(c.script);
        useBlock(c.shape);
        gGame.speed = 1000;
        setBoard(c.before);
        EXPECT_EQ(runTurn(), 1);
        EXPECT_EQ(boardRows(static_cast<int>(c.after.size())), c.after);
        EXPECT_TRUE(restIsEmpty(static_cast<int>(c.after.size())));
    }
}

TEST_F(TurnTest, DropReadsNoKeyOnTheWayDown) {
    for (std::int16_t demo : {0, 1}) {
        installHost("KP2 KP4 KP4");
        useBlock(kOneCell);
        gConfig.BLOCKDEMO = demo;
        gGame.speed = 1000;
        EXPECT_EQ(runTurn(), 1);
        EXPECT_EQ(headlessPollCount(), 1);
        EXPECT_EQ(boardRows(1), std::vector<std::string>{"......1......"});
    }
}

TEST_F(TurnTest, EveryPauseWritesItsLine) {
    installHost("ESC x ESC x KP2");
    useBlock(kOneCell);
    gGame.speed = 1000;
    EXPECT_EQ(runTurn(), 1);
    EXPECT_EQ(history(), (std::vector<std::string>{"<<PAUSE!>>", "<<PAUSE!>>"}));
    EXPECT_EQ(boardRows(1), std::vector<std::string>{"......1......"});
}

}  // namespace
