// resetGameState: after a game has been played in this process, every piece of the game's and
// the machine's state is as at the program's start, and a second game plays as the first did.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "built_folders.h"
#include "config/config.h"
#include "config/help.h"
#include "data/bgm.h"
#include "data/blocks.h"
#include "data/effects.h"
#include "data/graphics.h"
#include "flow/flow.h"
#include "flow/reset.h"
#include "machine/files.h"
#include "machine/host.h"
#include "machine/planescreen.h"
#include "machine/textscreen.h"
#include "platform/headless/headless.h"
#include "rules/game.h"
#include "saved_variable.h"
#include "score/scores.h"
#include "screen/draw.h"
#include "screen/gamescreen.h"

namespace {

namespace fs = std::filesystem;

// Compares the raw bytes, padding included, so one non-zero byte anywhere fails the check and a
// field added to a struct later is covered without a new line here. It suits state whose start
// value is zero throughout.
template <typename T>
bool allZero(const T& value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    for (std::size_t i = 0; i < sizeof value; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

// Binary mode keeps the bytes as they were written. A file that cannot be opened gives an empty
// string instead of an error, so a caller comparing two results must first see that they are not
// empty.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ResetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/meridoka-reset-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ::setenv("MERIDOKA", binFolder().c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // What one game leaves behind: the default data set loaded, the sound library running, a
    // ranking read, the screen drawn, blocks played until the well is full, the writes confined,
    // a signal caught and not yet acted on.
    struct Played {
        std::string printed;
        std::string beeps;
        std::vector<std::uint8_t> planes;
        std::int64_t polls;
        std::int16_t score;
    };
    // Plays one scripted game and returns what could be observed of it. Before returning it leaves
    // the writes confined, an own folder set and a forced exit pending, so resetGameState has to
    // run before the next game.
    Played playOneGame(const std::string& beepLog) {
        std::string drops = "clock 1999-12-31 23:59:00 beeps " + beepLog;
        for (int i = 0; i < 60; ++i) drops += " KP4 KP5 KP2";
        std::string error;
        EXPECT_TRUE(installHeadlessHost(drops, &error, false)) << error;
        machineSetForcedExitHandler(onForcedExit);
        // Set before the loaders run, since loadScoreFile is given this path: the ranking then
        // belongs to the test's own folder.
        gProgramPath = (dir_ / "meridoka-headless").string();
        EXPECT_EQ(loadConfigFile(), 0);
        EXPECT_EQ(loadEffectFile(), 0);
        EXPECT_EQ(loadBlockFile(), 0);
        EXPECT_EQ(loadScoreFile(gProgramPath, 0), 0);
        EXPECT_EQ(loadCharacterFile(), 0);
        EXPECT_EQ(loadFontFile(), 0);
        consolePrint("\x1b[>1h");
        enterGraphicsMode();
        clearScreen();
        clearHistory();
        startNewGame();
        drawGameScreen();
        // The turns end when runTurn returns anything but 1; the limit of 200 stops the loop if
        // the well does not fill.
        int turns = 0;
        while (runTurn() == 1 && ++turns < 200) drainKeys();
        // Everything but the beeps is copied out while the host that played is still installed.
        // The beeps stay empty until the next host has taken its place and the log is complete.
        Played played{headlessConsoleOutput(), "",
                      std::vector<std::uint8_t>(&gPlaneScreen.planes[0][0], &gPlaneScreen.planes[0][0] + 3 * kPlaneBytes),
                      headlessPollCount(), gGame.score};
        // The host that played closes its beep log as it goes.
        EXPECT_TRUE(installHeadlessHost("", &error, false)) << error;
        played.beeps = slurp(beepLog);
        confineWritesTo(dir_.string());
        useOwnFolder((dir_ / "own").string());
        machineRequestForcedExit(SIGTERM);
        return played;
    }

    fs::path dir_;
    SavedVariable data_{"MERIDOKA"};
};

TEST_F(ResetTest, AfterAGameEveryPieceOfStateIsBackAtItsStart) {
    // Other tests may have run earlier in this process, so the baseline of settings and random
    // numbers is taken after a reset of its own.
    resetGameState();
    const std::string defaults = settingsInForce();
    std::vector<int> randoms;
    for (int i = 0; i < 4; ++i) randoms.push_back(nextRandom());

    playOneGame((dir_ / "beeps.log").string());
    // These three show that the game really left something behind; without them the checks after
    // the reset could pass on state that was never set.
    ASSERT_TRUE(bgmStarted());
    ASSERT_NE(gBlocks.cells, nullptr);
    ASSERT_TRUE(machineForcedExitPending());
    // State that a game need not leave changed is set by hand, each piece to a value other than
    // the one expected after the reset.
    gConfig.DROP = 1;
    setTextColour(0xFF, 0, 0, kTextReverse);
    pushHistory("LEFT BEHIND");
    gPlaneScreen.hidden = true;
    gPlanesDiscardDrawing = true;

    resetGameState();

    // No host remains after the reset, so a further game has to install one first, as playOneGame
    // does.
    EXPECT_EQ(installedHost(), nullptr);
    EXPECT_FALSE(machineForcedExitPending());
    EXPECT_FALSE(bgmStarted());
    EXPECT_EQ(bgmEffectCount(), 0);
    EXPECT_EQ(settingsInForce(), defaults);
    EXPECT_EQ(gConfig.DROP, 0);
    EXPECT_EQ(gBlocks.cells, nullptr);
    EXPECT_TRUE(allZero(gBlocks.level));
    EXPECT_EQ(gPatterns.bytes, nullptr);
    EXPECT_EQ(gFont.wide, nullptr);
    EXPECT_EQ(gFont.narrow, nullptr);
    EXPECT_TRUE(allZero(gGame));
    EXPECT_EQ(gRegionCode, 0);
    EXPECT_EQ(gRegionSize, 0);
    EXPECT_TRUE(allZero(gHistory));
    EXPECT_TRUE(allZero(gTextColour));
    EXPECT_EQ(gCellColumnOffset, 0);
    EXPECT_TRUE(allZero(gScores));
    EXPECT_EQ(gScoreFilePath, "");
    EXPECT_EQ(gProgramPath, "");
    EXPECT_TRUE(allZero(gPlaneScreen));
    EXPECT_FALSE(gPlanesDiscardDrawing);
    bool blank = true;
    for (int row = 0; row < kTextRows; ++row)
        for (int column = 0; column < kTextColumns; ++column) blank = blank && gTextScreen.cell(row, column).code == 0;
    EXPECT_TRUE(blank);
    EXPECT_EQ(gTextScreen.cursorRow(), 0);
    EXPECT_EQ(gTextScreen.cursorColumn(), 0);
    EXPECT_TRUE(gTextScreen.functionKeyLineVisible());
    std::vector<int> again;
    // The same four numbers as after the first reset: the generator starts again from its first
    // seed, not from where the game left it.
    for (int i = 0; i < 4; ++i) again.push_back(nextRandom());
    EXPECT_EQ(again, randoms);
    EXPECT_EQ(ownFolder(), "");
    // Writes go anywhere again (a confined run could not write outside its folder).
    const fs::path outside = fs::temp_directory_path() / ("meridoka-reset-outside-" + std::to_string(::getpid()));
    EXPECT_TRUE(replaceFile(outside.string(), "x"));
    fs::remove(outside);
}

// Both games get the same clock and keys and differ only in the name of the beep log, so a
// difference in any result comes from state that outlived resetGameState.
TEST_F(ResetTest, ASecondGameInTheSameProcessPlaysAsTheFirst) {
    const Played first = playOneGame((dir_ / "first.log").string());
    resetGameState();
    const Played second = playOneGame((dir_ / "second.log").string());
    // Two games that did nothing would also compare equal; the poll count and the filled log rule
    // that out.
    ASSERT_GT(first.polls, 1000);
    ASSERT_FALSE(first.beeps.empty());
    EXPECT_EQ(second.printed, first.printed);
    EXPECT_EQ(second.beeps, first.beeps);
    EXPECT_EQ(second.planes, first.planes);
    EXPECT_EQ(second.polls, first.polls);
    EXPECT_EQ(second.score, first.score);
    // Lifts the confinement and the pending exit that the second game left, so that later tests in
    // this process do not inherit them.
    resetGameState();
}

}  // namespace
