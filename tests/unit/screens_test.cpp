// The screens around a game: the high-score table (rows, levels, the file label, the
// highlight), the title picture with its credits written over it, and the panic screen.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "machine/machine.h"
#include "machine/textscreen.h"
#include "score/scores.h"
#include "screen/screens.h"
#include "screen_fixture.h"

namespace {

namespace fs = std::filesystem;

// A temporary directory of fixture files, removed afterwards.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/meridoka-screens-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The current directory for the time of a test (the title's files are found by their names),
// with MERIDOKA and PATH pointing there too, so no other directory can lend a missing file.
class InDirectory {
public:
    explicit InDirectory(const std::string& dir) : previous_(fs::current_path()) {
        const char* path = std::getenv("PATH");
        const char* meridoka = std::getenv("MERIDOKA");
        hadPath_ = path != nullptr;
        hadMeridoka_ = meridoka != nullptr;
        if (hadPath_) path_ = path;
        if (hadMeridoka_) meridoka_ = meridoka;
        ::setenv("PATH", dir.c_str(), 1);
        ::setenv("MERIDOKA", dir.c_str(), 1);
        fs::current_path(dir);
    }
    ~InDirectory() {
        fs::current_path(previous_);
        restore("PATH", hadPath_, path_);
        restore("MERIDOKA", hadMeridoka_, meridoka_);
    }

private:
    static void restore(const char* name, bool had, const std::string& value) {
        if (had) {
            ::setenv(name, value.c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    fs::path previous_;
    bool hadPath_, hadMeridoka_;
    std::string path_, meridoka_;
};

class HighScoreTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        for (auto& entry : gScores.rows) setDefaultScoreEntry(entry);
        std::strcpy(gConfig.CFG, "meridoka.cfg");
        gConfig.LEVELPT = 300;
    }
};

TEST_F(HighScoreTest, DefaultRowsShowInTheRowColourUnderTheHeadings) {
    showHighScores(-1);
    const char* const ranks[10] = {" 1ST", " 2ND", " 3RD", " 4TH", " 5TH", " 6TH", " 7TH", " 8TH", " 9TH", "10TH"};
    for (int i = 0; i < 10; ++i) {
        const int row = 8 + i;
        EXPECT_EQ(wideText(0, row, 4), ranks[i]);
        EXPECT_EQ(wideText(5, row, 6), "000000");
        EXPECT_EQ(narrowText(23, row, 3), "PTS");
        EXPECT_EQ(wideText(14, row, 2), "01");
        EXPECT_EQ(wideText(17, row, 12), "------------");
        EXPECT_EQ(narrowText(60, row, 8), "00/00/00");
        EXPECT_EQ(narrowText(70, row, 8), "00:00:00");
        EXPECT_EQ(wideColour(1, row), (CellColour{0xAA, 0xFF, 0x55})) << i;
        EXPECT_EQ(wideColour(17, row), (CellColour{0xAA, 0xFF, 0x55})) << i;
    }
    EXPECT_EQ(wideText(0, 6, 40), "RANK SCORE    LV NAME         DATE TIME ");
    EXPECT_EQ(wideText(0, 7, 40), std::string(40, '-'));
    EXPECT_EQ(wideText(0, 18, 40), std::string(40, '-'));
    EXPECT_EQ(wideText(17, 4, 6), "TOP 10");
    EXPECT_EQ(wideColour(17, 4), (CellColour{0x00, 0xFF, 0xFF}));
    for (int row = 19; row <= 23; ++row)
        for (int column = 0; column < 40; ++column) EXPECT_TRUE(cellBlack(column, row));
}

TEST_F(HighScoreTest, TitleBarAndBottomBarAreReverse) {
    showHighScores(-1);
    // Reverse mode: the cell is the colour and the glyph is cut out of it. The bottom row is a
    // solid bar of reversed spaces.
    for (int column = 0; column < 40; ++column) {
        for (int k = 0; k < 16; ++k) {
            const int y = 384 + k;
            ASSERT_EQ(plane(kRedPlane, y, 2 * column), 0xFF);
            ASSERT_EQ(plane(kGreenPlane, y, 2 * column + 1), 0xFF);
            ASSERT_EQ(plane(kBluePlane, y, 2 * column), k % 2 ? 0xAA : 0x55);
        }
    }
    EXPECT_EQ(plane(kRedPlane, 0, 0), 0xFF);                                   // a space at column 0
    EXPECT_EQ(plane(kRedPlane, 0, 2 * 9), static_cast<std::uint8_t>(~'M'));  // MERIDOKA from column 9
    EXPECT_EQ(plane(kRedPlane, 0, 2 * 9 + 1), 0x00);
}

TEST_F(HighScoreTest, HighlightedRowTakesItsOwnColour) {
    for (int highlight : {0, 9}) {
        showHighScores(highlight);
        for (int i = 0; i < 10; ++i) {
            const CellColour expected =
                i == highlight ? CellColour{0xFF, 0x55, 0x55} : CellColour{0xAA, 0xFF, 0x55};
            EXPECT_EQ(wideColour(2, 8 + i), expected) << highlight << " row " << i;
            EXPECT_EQ(wideColour(10, 8 + i), expected) << highlight << " row " << i;
        }
    }
}

TEST_F(HighScoreTest, LevelIsWorkedOutFromTheScoreAndLevelPoints) {
    struct Case {
        std::int16_t levelPoints, score;
        const char* level;
    };
    const Case cases[] = {{300, 0, "01 "},    {300, 299, "01 "},   {300, 300, "02 "}, {300, 2999, "10 "},
                          {300, 29700, "100"}, {0, 4000, "01 "},    {1, 12, "13 "}};
    for (const Case& c : cases) {
        gConfig.LEVELPT = c.levelPoints;
        gScores.rows[4].score = c.score;
        std::strcpy(gScores.rows[4].name, "");
        showHighScores(-1);
        EXPECT_EQ(wideText(14, 12, 3), c.level) << c.levelPoints << " " << c.score;
    }
}

TEST_F(HighScoreTest, RowShowsItsEntry) {
    ScoreEntry& entry = gScores.rows[2];
    entry.score = 4321;
    std::strcpy(entry.name, "nanami");
    std::strcpy(entry.date, "97/03/14");
    std::strcpy(entry.time, "23:59:01");
    showHighScores(2);
    EXPECT_EQ(wideText(5, 10, 6), "043210");
    EXPECT_EQ(wideText(17, 10, 12), "NANAMI      ");
    EXPECT_EQ(narrowText(60, 10, 8), "97/03/14");
    EXPECT_EQ(narrowText(70, 10, 8), "23:59:01");
    EXPECT_EQ(wideText(14, 10, 2), "15");
}

TEST_F(HighScoreTest, FileLabelLeavesOffDriveAndDirectories) {
    struct Case {
        const char* cfg;
        const char* label;
    };
    const Case cases[] = {{"meridoka.cfg", "'MERIDOKA.CFG'"},
                          {"/home/player/games/hard.cfg", "'HARD.CFG'"},
                          {"A:\\GAMES\\EASY.CFG", "'EASY.CFG'"},
                          {"B:x.cfg", "'X.CFG'"}};
    for (const Case& c : cases) {
        std::strcpy(gConfig.CFG, c.cfg);
        showHighScores(-1);
        const int length = static_cast<int>(std::strlen(c.label));
        EXPECT_EQ(wideText(13, 2, length + 1), std::string(c.label) + " ") << c.cfg;
        EXPECT_EQ(wideColour(13, 2), (CellColour{0xFF, 0xAA, 0xAA}));
    }
}

class TitleTest : public ScreenTest {};

const char kWaitMessage[] = "\x1b[33m\x1b[14;31H\x82\xbf\x82\xe5\x82\xc1\x82\xc6\x82\xdc\x82\xc1\x82\xc4\x83\x6c\x81\x99\n";

TEST_F(TitleTest, GreenPictureShowsThroughTheBlanksOfTheCredits) {
    TempDir dir;
    dir.write("meridoka.g1", std::string(kPlaneBytes, '\xff'));
    dir.write("meridoka.b1", std::string(kPlaneBytes, '\0'));
    dir.write("meridoka.r1", std::string(kPlaneBytes, '\0'));
    {
        InDirectory in(dir.path());
        EXPECT_EQ(showTitle(), 0);
    }
    EXPECT_FALSE(gPlaneScreen.hidden);
    EXPECT_EQ(headlessConsoleOutput(), std::string(kWaitMessage) + "\x1b[37m\x1b[2J");

    // The credits read in the red plane (every credit colour has red in it).
    EXPECT_EQ(narrowText(2, 14, 30, kRedPlane), "*** MERIDOKA  VERSION 1.56 ***");
    for (int row = 15; row <= 22; ++row) {
        const std::string line = narrowText(2, row, 29, kRedPlane);
        EXPECT_EQ(line.substr(17, 3), row == 18 ? "   " : " : ") << row;
        EXPECT_NE(line[20], ' ') << row;     // a name follows
        EXPECT_EQ(narrowChar(31, row, kRedPlane), ' ');  // nothing past the 29 characters
    }
    // No person is named: the design is the original's, the rest this edition's developers'.
    const char* const names[] = {"ORIGINAL ", "MERIDOKA ", "MERIDOKA ", "DEVS     ",
                                 "MERIDOKA ", "MERIDOKA ", "MERIDOKA ", "MERIDOKA "};
    for (int row = 15; row <= 22; ++row) {
        EXPECT_EQ(narrowText(22, row, 9, kRedPlane), names[row - 15]) << row;
    }
    EXPECT_EQ(narrowText(22, 23, 7, kRedPlane), "PLAYERS");
    EXPECT_EQ(narrowText(2, 15, 17, kRedPlane), "      GAME DESIGN");
    EXPECT_EQ(narrowText(2, 16, 17, kRedPlane), "  MAIN PROGRAMMER");
    EXPECT_EQ(narrowText(2, 23, 20, kRedPlane), "SPECIAL THANKS TO : ");

    for (int k = 0; k < 16; ++k) {
        const int y = 14 * 16 + k;
        // A blank of the version line (narrow column 5): the picture, untouched.
        EXPECT_EQ(plane(kGreenPlane, y, 5), 0xFF);
        EXPECT_EQ(plane(kRedPlane, y, 5), 0x00);
        // "*" (0x2A) in (0xAA, 0xFF, 0x00): dark edges inside the byte, the glyph in the colour.
        const std::uint8_t g = '*';
        const std::uint8_t edge = static_cast<std::uint8_t>(g | (g >> 1) | ((g << 1) & 0xFF));
        EXPECT_EQ(plane(kGreenPlane, y, 2), static_cast<std::uint8_t>((0xFF & ~edge) | g));
        EXPECT_EQ(plane(kRedPlane, y, 2), g & (k % 2 ? 0xAA : 0x55));
        EXPECT_EQ(plane(kBluePlane, y, 2), 0x00);
    }
    // The thanked name's initial is drawn again in (0xFF, 0xAA, 0xAA).
    const std::uint8_t initial = static_cast<std::uint8_t>(narrowChar(22, 23, kRedPlane));
    EXPECT_EQ(plane(kRedPlane, 23 * 16, 22), initial);
    const std::uint8_t around = static_cast<std::uint8_t>(~(initial | (initial >> 1) | ((initial << 1) & 0xFF)));
    EXPECT_EQ(plane(kGreenPlane, 23 * 16, 22), around | (initial & 0x55));
    EXPECT_EQ(plane(kGreenPlane, 23 * 16 + 1, 22), around | (initial & 0xAA));
    // Lines without credits keep the picture.
    EXPECT_EQ(plane(kGreenPlane, 100, 40), 0xFF);
    EXPECT_EQ(plane(kGreenPlane, 14 * 16, 60), 0xFF);
}

// Over a black picture, with every glyph solid, each drawn letter shows the masks of its line's
// colour (on an odd glyph line the half-tone mask itself) and every blank stays black.
TEST_F(TitleTest, EachCreditLineIsDrawnInItsOwnColourOverABlackPicture) {
    TempDir dir;
    for (const char* name : {"meridoka.g1", "meridoka.b1", "meridoka.r1"}) dir.write(name, std::string(kPlaneBytes, '\0'));
    for (int v = 0; v < 256; ++v)
        if (v != ' ') std::memset(gFont.narrow + v * kNarrowGlyphBytes, 0xFF, kNarrowGlyphBytes);
    {
        InDirectory in(dir.path());
        EXPECT_EQ(showTitle(), 0);
    }
    struct Case {
        int row, column;
        CellColour colour;
    };
    const CellColour credit{0xAA, 0xFF, 0xAA}, thanks{0xFF, 0xFF, 0xAA};
    const Case cases[] = {
        {14, 2, {0xAA, 0xFF, 0x00}},  {14, 24, {0xAA, 0xFF, 0x00}},  // the version line and "1.56"
        {15, 22, credit}, {16, 22, credit}, {17, 22, credit}, {18, 22, credit},
        {19, 22, credit}, {20, 22, credit}, {21, 22, credit}, {22, 22, credit},
        {23, 2, thanks},  {23, 22, {0xFF, 0xAA, 0xAA}},  {23, 23, thanks},  // the initial drawn again
    };
    for (const Case& c : cases) {
        const int y = c.row * 16 + 1;
        EXPECT_EQ((CellColour{plane(kRedPlane, y, c.column), plane(kGreenPlane, y, c.column),
                              plane(kBluePlane, y, c.column)}),
                  c.colour)
            << c.row << "," << c.column;
    }
    // The blanks of the version line and of a continuation line, and the lines above, stay black.
    for (const Case& blank : {Case{14, 5, {}}, Case{14, 28, {}}, Case{18, 10, {}}, Case{13, 2, {}}})
        for (int p = 0; p < 3; ++p) EXPECT_EQ(plane(p, blank.row * 16 + 1, blank.column), 0) << blank.row << "," << blank.column;
}

TEST_F(TitleTest, ShortOrVanishedPictureFilesLeaveTheRestBlack) {
    TempDir dir;
    dir.write("meridoka.g1", std::string(800, '\xff'));  // ten lines
    dir.write("meridoka.r1", std::string(kPlaneBytes, '\x0f'));
    // meridoka.b1 is missing: it was there at the start-up check and has gone since.
    std::memset(gPlaneScreen.planes, 0x33, sizeof gPlaneScreen.planes);
    {
        InDirectory in(dir.path());
        EXPECT_EQ(showTitle(), 0);
    }
    for (int i = 0; i < 14 * 16 * 80; ++i) {
        ASSERT_EQ(gPlaneScreen.planes[kGreenPlane][i], i < 800 ? 0xFF : 0x00) << i;
        ASSERT_EQ(gPlaneScreen.planes[kBluePlane][i], 0x00) << i;
        ASSERT_EQ(gPlaneScreen.planes[kRedPlane][i], 0x0F) << i;
    }
    EXPECT_FALSE(gPlaneScreen.hidden);
}

class PanicTest : public ScreenTest {};

TEST_F(PanicTest, FirstTwentyFiveLinesGoToRowsOneToTwentyFive) {
    TempDir dir;
    std::string file;
    for (int i = 1; i <= 27; ++i) {
        std::string line = "line " + std::to_string(i);
        if (i == 3) line = "\x1b[33m" + line;              // a colour for the rest
        file += line + (i == 5 ? "\r\n" : "\n");          // CR LF reads as one line end
    }
    dir.write("work.pnc", file);
    std::strcpy(gConfig.PANICNAME, dir.file("work.pnc").c_str());
    installHost("x");
    showPanicScreen();
    std::string expected;
    for (int i = 1; i <= 25; ++i) {
        expected += "\x1b[" + std::to_string(i) + ";1H";
        expected += (i == 3 ? "\x1b[33m" : "") + ("line " + std::to_string(i));
    }
    expected += "\x1b[m\x1b[2J";
    EXPECT_EQ(headlessConsoleOutput(), expected);
    EXPECT_FALSE(gPlaneScreen.hidden);
}

TEST_F(PanicTest, ScreenShowsTheTextWhileTheGameIsHidden) {
    TempDir dir;
    std::string file;
    for (int i = 1; i <= 25; ++i) file += "row " + std::to_string(i) + "\n";
    dir.write("work.pnc", file);
    std::strcpy(gConfig.PANICNAME, dir.file("work.pnc").c_str());
    const std::string dump = dir.file("screen.txt");
    installHost("text " + dump + " x");
    std::memset(gPlaneScreen.planes, 0x42, sizeof gPlaneScreen.planes);
    consolePrint("\x1b[>1h");  // as during play: the function-key line is hidden
    showPanicScreen();
    std::ifstream in(dump);
    std::string line;
    for (int i = 1; i <= 25; ++i) {
        ASSERT_TRUE(std::getline(in, line)) << i;
        EXPECT_EQ(line, "row " + std::to_string(i));
    }
    // The game comes back untouched, the text screen blank.
    EXPECT_EQ(gPlaneScreen.planes[1][12345], 0x42);
    EXPECT_EQ(gTextScreen.cell(0, 0).code, 0);
}

TEST_F(PanicTest, MissingFileIsNamedAndOneKeyGoesOn) {
    std::strcpy(gConfig.PANICNAME, "/nonexistent-dir/gone.pnc");
    installHost("x");
    showPanicScreen();
    EXPECT_EQ(headlessConsoleOutput(), "/nonexistent-dir/gone.pnc can't open !!\n\x1b[m\x1b[2J");
    EXPECT_FALSE(gPlaneScreen.hidden);
}

TEST_F(PanicTest, ShortFilesLastLineWithoutEndAndOverlongLines) {
    TempDir dir;
    const std::string longLine(600, 'L');
    dir.write("odd.pnc", "first\n" + longLine + "\nthird\nlast");
    std::strcpy(gConfig.PANICNAME, dir.file("odd.pnc").c_str());
    installHost("x");
    showPanicScreen();
    // The long line shows its first 510 characters and the next row goes on with the next line;
    // the last line keeps its last character; no rows are printed after the end of the file.
    EXPECT_EQ(headlessConsoleOutput(), "\x1b[1;1Hfirst\x1b[2;1H" + longLine.substr(0, 510) +
                                           "\x1b[3;1Hthird\x1b[4;1Hlast\x1b[m\x1b[2J");
}

TEST_F(PanicTest, KeyIsTakenOnceAndOnlyOnce) {
    TempDir dir;
    dir.write("p.pnc", "a\n");
    std::strcpy(gConfig.PANICNAME, dir.file("p.pnc").c_str());
    installHost("CR x");
    showPanicScreen();
    // The CR only ended the panic screen; the x is still waiting for the game.
    EXPECT_TRUE(keyWaiting());
    EXPECT_EQ(consoleWaitChar(), 'x');
}

}  // namespace
