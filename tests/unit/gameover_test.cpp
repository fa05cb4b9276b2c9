// The end of a game: the name entry's character rules, the ranking of a result with its date
// and time, and gameOver's screens, keys and score file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/config.h"
#include "data/bgm.h"
#include "flow/flow.h"
#include "rules/game.h"
#include "score/scores.h"
#include "screen/gamescreen.h"
#include "saved_variable.h"
#include "screen_fixture.h"

namespace {

namespace fs = std::filesystem;

// Colours expected of the ranking on the screen. Row i of the ranking stands on screen row 8 + i
// and is probed at column 1: kHighlight marks the result just entered, kRowColour the other rows.
const CellColour kHighlight{0xFF, 0x55, 0x55};
const CellColour kRowColour{0xAA, 0xFF, 0x55};

class GameOverTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "gameover-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        ASSERT_NE(mkdtemp(buffer.data()), nullptr);
        dir_ = buffer.data();
        std::strcpy(gConfig.CFG, "meridoka.cfg");  // the score file is meridoka.scr
        gConfig.NETWORK = 0;
        gProgramPath = (dir_ / "meridoka-headless").string();
        gScoreFilePath = (dir_ / "meridoka.scr").string();
        // The player's own folder (kept results, backups) is one of the test's.
        ::setenv("XDG_DATA_HOME", own().c_str(), 1);
        // A ranking of 900, 800, ... 100 and 50 (tens of points).
        for (int i = 0; i < kScoreRows; ++i) {
            ScoreEntry& row = gScores.rows[i];
            row.score = static_cast<std::int16_t>(i < 9 ? 900 - 100 * i : 50);
            std::snprintf(row.name, sizeof row.name, "OLD%d        ", i);
            std::strcpy(row.date, "89/01/01");
            std::strcpy(row.time, "12:00:00");
        }
        before_ = gScores;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Reads in binary so that the CR LF ending of each score line is compared as it stands. A file
    // that cannot be opened gives an empty string.
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path own() const { return dir_ / "own"; }

    fs::path dir_;
    ScoreTable before_{};
    SavedVariable dataHome_{"XDG_DATA_HOME"};
};

// ---- Name entry ----------------------------------------------------------------------------

TEST_F(GameOverTest, NameEntryKeepsTheCharactersItAllows) {
    struct Case {
        const char* keys;
        const char* name;
    };
    // The expected names are padded to twelve characters. In the second case BS takes back the C,
    // D takes its cell, and "ABD" is followed by nine blanks.
    const Case cases[] = {
        {"CR", "            "},
        {"a b c BS d CR", "ABD         "},
        {"a b c d e f g h i j k l m CR", "ABCDEFGHIJKL"},   // the thirteenth is ignored
        {"a b c d e f g h i j k l m BS z CR", "ABCDEFGHIJKZ"},
        {"BS BS x CR", "X           "},                      // nothing to take back
        {"a SPACE SPACE b CR", "A  B        "},
        {"0 9 ! / : @ A Z z CR", "09!/:@AZZ   "},
        {"[ _ ^ ] { } ~ ` ESC TAB UP KP4 ? CR", "4?          "},   // above "Z": ignored
    };
    for (const Case& c : cases) {
        installHost(c.keys);
        gGame.score = 1234;
        char name[13];
        // Filled with a letter that no case expects in lower case, so a byte that enterName leaves
        // unwritten shows up in the comparison.
        std::memset(name, 'q', sizeof name);
        enterName(name);
        // The explicit length 13 brings the terminator into the comparison, so a missing NUL at
        // index 12 fails as well.
        EXPECT_EQ(std::string(name, 13), std::string(c.name) + '\0') << c.keys;
    }
}

TEST_F(GameOverTest, NameEntrySoundsOnlyForTheCharactersItTakes) {
    // Effect 7 is a tone of its own; the keys come far enough apart for each sound to end.
    struct Case {
        const char* keys;
        int sounds;
    };
    // In the last case BS on an empty name, "[", ESC and "_" are silent, "a" sounds once, and the
    // two BS after it are silent whether or not they remove anything.
    const Case cases[] = {
        {"a b c", 3},
        {"a b c d e f g h i j k l m", 12},   // the thirteenth plays nothing
        {"BS [ ESC _ a BS BS", 1},
    };
    const std::string effects = (dir_ / "name.efs").string();
    // Only the seventh line has the tone 7000, so counting that frequency in the log counts effect
    // 7 alone. The temporary stream closes at the end of the statement, before the file is read
    // below.
    std::ofstream(effects) << "100 0\n200 0\n300 0\n400 0\n500 0\n600 0\n7000 0\n";
    const std::string log = (dir_ / "beeps.log").string();
    for (const Case& c : cases) {
        std::string script = "beeps " + log;
        // Puts a wait after each key: "a b" becomes "a wait 30 b wait 30". For the last key find
        // returns npos, so substr takes the rest and erase empties the string, which ends the
        // loop.
        for (std::string keys = c.keys; !keys.empty();) {
            const std::size_t end = keys.find(' ');
            script.append(" ").append(keys.substr(0, end)).append(" wait 30");
            keys.erase(0, end == std::string::npos ? keys.size() : end + 1);
        }
        installHost(script + " CR");
        gConfig.BGM = 1;
        bgmStart();
        ASSERT_EQ(bgmReadEffectFile(effects.c_str()), 0);
        gGame.score = 1234;
        char name[13];
        enterName(name);
        bgmShutdown();
        installHost("");   // ends the log
        std::ifstream in(log);
        // The log is read as pairs of a time and a frequency until a pair no longer parses.
        long ms;
        unsigned hz;
        int sounds = 0;
        while (in >> ms >> hz) sounds += hz == 7000 ? 1 : 0;
        EXPECT_EQ(sounds, c.sounds) << c.keys;
        // Removed so that the next case counts only its own sounds.
        fs::remove(log);
    }
    gConfig.BGM = 0;
}

// Checks two moments: the screen left behind after the return key, and a dump taken while the
// entry still waits for a key.
TEST_F(GameOverTest, NameEntryDrawsItsPromptTheNameAndTheCursor) {
    // The screen as the player sees it just before the return key, and after it.
    installHost("a b BS c CR");
    gGame.score = 1234;
    char name[13];
    enterName(name);
    EXPECT_EQ(wideText(5, 20, 13), "YOUR SCORE IS");
    EXPECT_EQ(wideColour(5, 20), (CellColour{0x00, 0x55, 0xFF}));
    // Scores count tens of points, so 1234 is shown as five digits and a closing zero. The
    // thirteen characters from column 5 end at 17, which puts the number at 19 after one blank.
    EXPECT_EQ(wideText(19, 20, 6), "012340");
    EXPECT_EQ(wideText(5, 21, 16), "INPUT YOUR NAME:");
    EXPECT_EQ(wideColour(5, 21), (CellColour{0xAA, 0x55, 0xFF}));
    EXPECT_EQ(wideText(21, 21, 3), "AC ");   // the cursor erased by the return key
    EXPECT_EQ(wideColour(21, 21), (CellColour{0xFF, 0xFF, 0xFF}));

    // While it waits after two characters, the cursor stands in the third cell.
    const std::string dump = (dir_ / "waiting.raw").string();
    // The planes command writes out the screen at its place in the script, after "b" and before
    // CR, when the cursor is still there.
    installHost("a b planes " + dump + " CR");
    enterName(name);
    const std::string planes = slurp(dump);
    // Must stop the test on a wrong size, because the copies below read three full planes from the
    // string.
    ASSERT_EQ(planes.size(), 3u * kPlaneBytes);
    // The dump holds blue, green and red in that order. Loading it back into gPlaneScreen lets the
    // same screen helpers read the earlier moment.
    std::memcpy(gPlaneScreen.planes[kBluePlane], planes.data(), kPlaneBytes);
    std::memcpy(gPlaneScreen.planes[kGreenPlane], planes.data() + kPlaneBytes, kPlaneBytes);
    std::memcpy(gPlaneScreen.planes[kRedPlane], planes.data() + 2 * kPlaneBytes, kPlaneBytes);
    // The name starts at column 21, right after the sixteen characters of the prompt, so the
    // cursor after two letters is at column 23.
    EXPECT_EQ(wideText(21, 21, 3), "AB*");
    EXPECT_EQ(wideColour(23, 21), (CellColour{0xAA, 0x55, 0xFF}));
}

// ---- Recording -----------------------------------------------------------------------------

TEST_F(GameOverTest, ARecordedResultIsRankedBelowEqualScores) {
    struct Case {
        std::int16_t score;
        int row;
    };
    // A tie goes below the older result: 600 equals row 3 and lands in row 4, while 601 takes row
    // 3. Likewise 100 ties with row 8 and lands in 9, and 51 just beats the 50 there.
    const Case cases[] = {{1000, 0}, {600, 4}, {601, 3}, {51, 9}, {100, 9}, {101, 8}};
    for (const Case& c : cases) {
        gScores = before_;
        installHost("clock 1990-10-05 09:05:03 n e w CR");
        gGame.score = c.score;
        ASSERT_EQ(recordScore(), c.row) << c.score;
        for (int i = 0; i < kScoreRows; ++i) {
            if (i < c.row) {
                EXPECT_EQ(gScores.rows[i].score, before_.rows[i].score) << c.score << " row " << i;
            } else if (i > c.row) {
                // The rows below moved down by one; the old row 9 is gone.
                EXPECT_EQ(gScores.rows[i].score, before_.rows[i - 1].score) << c.score << " row " << i;
                // Comparing the names too shows that whole rows moved, not just their scores.
                EXPECT_STREQ(gScores.rows[i].name, before_.rows[i - 1].name);
            }
        }
        const ScoreEntry& entry = gScores.rows[c.row];
        EXPECT_EQ(entry.score, c.score);
        EXPECT_STREQ(entry.name, "NEW         ");
        EXPECT_STREQ(entry.date, "90/10/05");
        EXPECT_STREQ(entry.time, "09:05:03");
    }
}

// The year is kept as two digits with a leading zero, so 2000 becomes "00" and 2024 becomes "24".
TEST_F(GameOverTest, TheDateIsTheYearWithinItsCentury) {
    struct Case {
        const char* clock;
        const char* date;
        const char* time;
    };
    const Case cases[] = {
        {"clock 1990-10-05 09:05:03", "90/10/05", "09:05:03"},
        {"clock 2000-01-01 00:00:00", "00/01/01", "00:00:00"},
        {"clock 2024-12-31 23:59:59", "24/12/31", "23:59:59"},
    };
    for (const Case& c : cases) {
        gScores = before_;
        installHost(std::string(c.clock) + " CR");
        // Above the old best of 900, so each case lands in row 0.
        gGame.score = 2000;
        ASSERT_EQ(recordScore(), 0);
        EXPECT_STREQ(gScores.rows[0].date, c.date) << c.clock;
        EXPECT_STREQ(gScores.rows[0].time, c.time) << c.clock;
    }
}

TEST_F(GameOverTest, ARecordedResultIsWrittenToTheScoreFile) {
    installHost("clock 1990-10-05 09:05:03 a b CR");
    gGame.score = 2000;
    ASSERT_EQ(recordScore(), 0);
    const std::string file = slurp(gScoreFilePath);
    // Ten lines of 39 bytes: score 6, name 12, date 8, time 8, three blanks between them and CR
    // LF.
    ASSERT_EQ(file.size(), 390u);
    EXPECT_EQ(file.substr(0, 39), "020000 AB           90/10/05 09:05:03\r\n");
    EXPECT_EQ(file.substr(39, 39), "009000 OLD0         89/01/01 12:00:00\r\n");
}

// ---- The whole stage -----------------------------------------------------------------------

TEST_F(GameOverTest, TheMessagesGoToTheHistoryPanelBeforeTheFirstKey) {
    installHost("x n");
    gGame.score = 0;
    EXPECT_EQ(gameOver(), 0);
    // The panel pads its lines with blanks; the texts are compared up to their last character.
    const std::string expected[kHistoryLines] = {"GAME OVER!", "", " HIT ANY", "   KEY!", ""};
    for (int i = 0; i < kHistoryLines; ++i) {
        std::string line = gHistory.lines[i];
        // For a line that is empty or all blanks find_last_not_of returns npos, and npos + 1 wraps
        // to 0, so the whole line is erased and matches "".
        line.erase(line.find_last_not_of(' ') + 1);
        EXPECT_EQ(line, expected[i]) << i;
    }
}

// A tie with the last row would rank below it, which is outside the table. There is then no name
// entry: "x" answers the first prompt and "n" the retry question.
TEST_F(GameOverTest, AResultEqualToRowNineDoesNotEnter) {
    installHost("x n");
    gGame.score = 50;
    EXPECT_EQ(gameOver(), 0);
    EXPECT_EQ(wideText(9, 20, 13), "YOUR SCORE IS");
    EXPECT_EQ(wideText(23, 20, 6), "000500");
    EXPECT_EQ(wideText(14, 22, 12), "RETRY? (Y/N)");
    for (int i = 0; i < kScoreRows; ++i) {
        EXPECT_EQ(gScores.rows[i].score, before_.rows[i].score);
        EXPECT_EQ(wideColour(1, 8 + i), kRowColour) << i;   // nothing highlighted
    }
    // A result that does not enter the ranking causes no write, so the file is never created.
    EXPECT_FALSE(fs::exists(gScoreFilePath));
}

TEST_F(GameOverTest, OnlyYNAndWAnswerTheRetryQuestion) {
    struct Case {
        const char* keys;
        int result;
    };
    // The leading "x" is used up by the wait for any key. The keys after it that are no answer are
    // passed over until y gives 1 or n gives 0, in either case of the letter.
    const Case cases[] = {
        {"x CR ESC SPACE a 1 y", 1}, {"x CR ESC SPACE n", 0}, {"x Y", 1}, {"x N", 0},
        {"x b q y", 1},
    };
    for (const Case& c : cases) {
        installHost(c.keys);
        gGame.score = 0;
        EXPECT_EQ(gameOver(), c.result) << c.keys;
    }
}

// The "n" after w goes to the question asked by the save, not to the retry question; the game ends
// with 0 in both spellings of the key.
TEST_F(GameOverTest, WSavesTheConfigurationAndEnds) {
    for (const char* keys : {"x SPACE w n", "x W n"}) {
        installHost(keys);
        gGame.score = 0;
        EXPECT_EQ(gameOver(), 0) << keys;
        // The save's own question was asked (and declined).
        EXPECT_NE(headlessConsoleOutput().find("Configuration file name:"), std::string::npos) << keys;
    }
}

TEST_F(GameOverTest, AnEnteredResultIsHighlightedAndSaved) {
    installHost("clock 1990-10-05 09:05:03 x a b CR y");
    // Ties with row 3 and so enters at row 4, which is screen row 12 and the fifth line of the
    // file.
    gGame.score = 600;
    EXPECT_EQ(gameOver(), 1);
    EXPECT_EQ(gScores.rows[4].score, 600);
    EXPECT_STREQ(gScores.rows[4].name, "AB          ");
    for (int i = 0; i < kScoreRows; ++i) {
        EXPECT_EQ(wideColour(1, 8 + i), i == 4 ? kHighlight : kRowColour) << i;
    }
    EXPECT_EQ(wideText(14, 22, 12), "RETRY? (Y/N)");
    EXPECT_TRUE(cellBlack(5, 23));   // no warning: the file was saved
    EXPECT_EQ(slurp(gScoreFilePath).substr(39 * 4, 39), "006000 AB           90/10/05 09:05:03\r\n");
}

TEST_F(GameOverTest, AScoreFileThatCannotBeWrittenIsReportedAndPlayGoesOn) {
    gScoreFilePath = (dir_ / "missing-directory" / "meridoka.scr").string();
    installHost("x a CR y");
    gGame.score = 2000;
    EXPECT_EQ(gameOver(), 1);
    EXPECT_EQ(wideText(5, 23, 29), "SCORE FILE COULD NOT BE SAVED");
    EXPECT_EQ(wideText(5, 24, 30), "RESULT KEPT FOR THE NEXT START");
    EXPECT_EQ(gScores.rows[0].score, 2000);   // the ranking in memory holds the result
    EXPECT_EQ(wideColour(1, 8), kHighlight);
}

// A directory where the lock file should be, and no score file yet to lock instead: no copy can
// save until someone removes it.
class GameOverWithoutALockTest : public GameOverTest {
protected:
    void SetUp() override {
        GameOverTest::SetUp();
        fs::create_directory(gScoreFilePath + ".lock");
    }
    void playAGame() {
        installHost("x a CR y");
        gGame.score = 2000;
        EXPECT_EQ(gameOver(), 1);
        EXPECT_EQ(wideText(5, 23, 29), "SCORE FILE COULD NOT BE SAVED");
        EXPECT_FALSE(fs::exists(gScoreFilePath));
    }
};

TEST_F(GameOverWithoutALockTest, TheResultIsKeptAndTheTableSaysWhatToFix) {
    playAGame();
    EXPECT_EQ(wideText(5, 24, 30), "RESULT KEPT FOR THE NEXT START");
    // The name as the table draws every text, in capitals.
    const std::string fix = "FIX MERIDOKA.SCR.LOCK: NOT A FILE";
    EXPECT_EQ(wideText(static_cast<int>(40 - fix.size()) / 2, 21, static_cast<int>(fix.size())),
              fix);
    int kept = 0;
    for (const auto& entry : fs::directory_iterator(own() / "meridoka")) {
        kept += entry.path().filename().string().rfind("pending-", 0) == 0;
    }
    EXPECT_EQ(kept, 1);
}

TEST_F(GameOverWithoutALockTest, AResultThatCannotBeKeptEitherIsSaidToBeLost) {
    // The player's own folder is a file: nothing can be kept there.
    fs::create_directory(own());
    std::ofstream(own() / "meridoka") << "a file";
    playAGame();
    EXPECT_EQ(wideText(5, 24, 24), "RESULT COULD NOT BE KEPT");
    EXPECT_EQ(slurp((own() / "meridoka").string()), "a file");
}

TEST_F(GameOverTest, ASavedResultNamesNothingToFix) {
    installHost("x a CR y");
    gGame.score = 2000;
    EXPECT_EQ(gameOver(), 1);
    EXPECT_TRUE(cellBlack(5, 23));
    EXPECT_TRUE(cellBlack(3, 21));
    EXPECT_NE(slurp(gScoreFilePath).find("020000 A"), std::string::npos);
}

TEST_F(GameOverTest, WithNetworkOneTheSharedFileIsReadAgainBeforeRanking) {
    // Another copy of the game wrote a better result into the shared file since this one read it.
    gConfig.NETWORK = 1;
    std::string shared;
    shared += "030000 OTHER        90/10/04 20:00:00\r\n";
    // Nine filler rows complete the ten that the file needs to be accepted.
    for (int i = 0; i < 9; ++i) shared += "000000 ------------ 00/00/00 00:00:00\r\n";
    {
        // The enclosing block closes the stream, so the rows are on the disk before gameOver reads
        // them.
        std::ofstream out(dir_ / "meridoka.scr", std::ios::binary);
        out << shared;
    }
    installHost("clock 1990-10-05 09:05:03 x m e CR n");
    // 2000 lies between the 3000 in the file and the fillers, so it ranks second. Against the rows
    // from SetUp it would have been first.
    gGame.score = 2000;
    EXPECT_EQ(gameOver(), 0);
    EXPECT_STREQ(gScores.rows[0].name, "OTHER       ");
    EXPECT_STREQ(gScores.rows[1].name, "ME          ");
    const std::string file = slurp((dir_ / "meridoka.scr").string());
    EXPECT_EQ(file.substr(0, 78),
              "030000 OTHER        90/10/04 20:00:00\r\n"
              "020000 ME           90/10/05 09:05:03\r\n");
}

TEST_F(GameOverTest, WithNetworkZeroAResultWrittenMeanwhileIsKeptAndTheScreenShowsTheFile) {
    // Another copy wrote a better result while this one played; the file is not read again
    // before the name entry, but the result is ranked into the rows on the disk when written.
    std::string shared = "030000 OTHER        90/10/04 20:00:00\r\n";
    for (int i = 0; i < 9; ++i) shared += "000000 ------------ 00/00/00 00:00:00\r\n";
    std::ofstream(dir_ / "meridoka.scr", std::ios::binary) << shared;
    installHost("clock 1990-10-05 09:05:03 x m e CR n");
    gGame.score = 2000;
    EXPECT_EQ(gameOver(), 0);
    EXPECT_EQ(slurp(gScoreFilePath).substr(0, 78),
              "030000 OTHER        90/10/04 20:00:00\r\n"
              "020000 ME           90/10/05 09:05:03\r\n");
    EXPECT_STREQ(gScores.rows[0].name, "OTHER       ");
    EXPECT_EQ(wideColour(1, 8), kRowColour);
    // In memory 2000 beats the old best of 900 and would rank first, but the 3000 on the disk
    // pushes it to row 1. The highlight has to follow that final row.
    EXPECT_EQ(wideColour(1, 9), kHighlight);   // the result's row in the ranking as written
}

TEST_F(GameOverTest, WithNetworkZeroTheFileIsNotReadAgain) {
    std::ofstream(dir_ / "meridoka.scr", std::ios::binary)
        << "030000 OTHER        90/10/04 20:00:00\r\n";   // would be refused if read
    installHost("x CR n");
    gGame.score = 2000;
    EXPECT_EQ(gameOver(), 0);
    EXPECT_EQ(gScores.rows[0].score, 2000);
    // The old best from SetUp moved down by one, which shows that the result was ranked into the
    // rows in memory.
    EXPECT_EQ(gScores.rows[1].score, 900);
    // The search uses the spelling of the loader's own message; its absence shows that no file was
    // refused.
    EXPECT_EQ(headlessConsoleOutput().find("illigal"), std::string::npos);
}

}  // namespace
