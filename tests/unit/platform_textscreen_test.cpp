// The character screen: line handling, wrapping and scrolling, double-byte characters, and each
// escape sequence the game and the sound kit's banner print.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "machine/textscreen.h"

namespace {

// Feeds byte strings to a terminal model and compares the cells, cursor and switches they leave
// with fixed expectations. Input goes through feed(); results come back through row(), which turns
// a line of cells into bytes again, through expectCursor(), or straight from the cells where
// attributes or wide halves matter. The fixture is built anew for each test, but the state carries
// over between feeds inside one, so the table-driven loops that need a clean start call reset()
// first. Escape sequences count rows and columns from one, the checks from zero.
class TextScreenTest : public ::testing::Test {
protected:
    // The length is passed explicitly, so zero bytes inside the string reach the screen too, as
    // the random input of the last test needs.
    void feed(const std::string& bytes) { screen.feed(bytes.data(), bytes.size()); }

    // A row as the bytes it holds: blanks for empty cells, both bytes of a double-byte
    // character once; trailing blanks removed.
    std::string row(int r) const {
        std::string out;
        for (int c = 0; c < kTextColumns; ++c) {
            const TextCell& cell = screen.cell(r, c);
            // The left cell holds the whole two-byte code, so the right half adds nothing; without
            // this skip a wide character would gain an extra byte.
            if (cell.wideRight) continue;
            // High byte first: 0x82DC gives 82 here and DC from the next line, the order in which
            // the bytes were fed.
            if (cell.code > 0xFF) out += static_cast<char>(cell.code >> 8);
            out += cell.code == 0 ? ' ' : static_cast<char>(cell.code & 0xFF);
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }

    void expectCursor(int r, int c, const std::string& what) const {
        EXPECT_EQ(screen.cursorRow(), r) << what;
        EXPECT_EQ(screen.cursorColumn(), c) << what;
    }

    // Fills every row with its own letter, cursor home.
    void fillScreen() {
        // With the function-key line hidden, row 25 can be reached; while it is shown, a locate
        // stops at row 24 and the last letter would land on the wrong row. The line stays hidden
        // for the caller.
        feed("\x1b[>1h");
        for (int r = 0; r < kTextRows; ++r) {
            // Exactly 80 letters fill a row without wrapping, so even the last row is filled
            // without a scroll. With 25 rows the letters run from A to Y.
            feed("\x1b[" + std::to_string(r + 1) + ";1H" + std::string(kTextColumns, char('A' + r)));
        }
        feed("\x1b[H");
    }

    TextScreen screen;
};

TEST_F(TextScreenTest, StartsBlankWithCursorAndKeyLineShown) {
    for (int r = 0; r < kTextRows; ++r) EXPECT_EQ(row(r), "");
    expectCursor(0, 0, "start");
    EXPECT_TRUE(screen.cursorVisible());
    EXPECT_TRUE(screen.functionKeyLineVisible());
    EXPECT_EQ(screen.cell(0, 0).colour, 7);
}

TEST_F(TextScreenTest, ControlBytesMoveTheCursor) {
    struct Case {
        const char* input;
        int row, column;
        const char* row0;
        const char* row1;
    } cases[] = {
        {"abc", 0, 3, "abc", ""},
        {"abc\rX", 0, 1, "Xbc", ""},
        {"abc\ndef", 1, 3, "abc", "def"},  // a line feed also returns to column 0
        {"abc\r\ndef", 1, 3, "abc", "def"},
        {"abc\bX", 0, 3, "abX", ""},       // back one cell, nothing erased
        {"\bX", 0, 1, "X", ""},            // not past column 0
        {"a\tb", 0, 9, "a       b", ""},
        {"12345678\tb", 0, 17, "12345678        b", ""},
        {"a\x07\x01\x7f" "b", 0, 2, "ab", ""},  // BEL and other controls do nothing
    };
    for (const Case& c : cases) {
        // Without the reset, text and cursor of the previous case would leak into this one.
        screen.reset();
        feed(c.input);
        expectCursor(c.row, c.column, c.input);
        EXPECT_EQ(row(0), c.row0) << c.input;
        EXPECT_EQ(row(1), c.row1) << c.input;
    }
}

TEST_F(TextScreenTest, TabStopsAtTheLastColumn) {
    // Column 75 is cell 74, whose next stop would be 80, outside the row. The first tab therefore
    // ends in cell 79, the second stays there, and x is written in that cell.
    feed("\x1b[1;75H\t\tx");
    EXPECT_EQ(row(0), std::string(79, ' ') + "x");
}

TEST_F(TextScreenTest, WritingPastColumn80Wraps) {
    // The wrap is put off until another character arrives: after 80 letters the cursor still
    // reports column 79, and only the b moves to the next row.
    feed(std::string(80, 'a'));
    expectCursor(0, 79, "a full row leaves the cursor in its last column");
    EXPECT_EQ(row(1), "");
    feed("b");
    EXPECT_EQ(row(0), std::string(80, 'a'));
    EXPECT_EQ(row(1), "b");
    expectCursor(1, 1, "after the wrap");

    // A line of exactly 80 columns followed by a line end takes one row, not two.
    screen.reset();
    feed(std::string(80, 'c') + "\r\nd");
    EXPECT_EQ(row(1), "d");
}

TEST_F(TextScreenTest, DoubleByteCharactersTakeTwoCells) {
    // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
    // the \xdc escape.
    feed("a\x82\xdc" "b");  // a, MA, b
    EXPECT_EQ(screen.cell(0, 1).code, 0x82DC);
    EXPECT_FALSE(screen.cell(0, 1).wideRight);
    EXPECT_TRUE(screen.cell(0, 2).wideRight);
    EXPECT_EQ(screen.cell(0, 3).code, 'b');
    expectCursor(0, 4, "after a wide character");
}

TEST_F(TextScreenTest, DoubleByteCharacterAtColumn79MovesToTheNextLine) {
    // Column 80 leaves a single cell, too little for two halves. The character is not split: cell
    // 79 stays empty and both halves go to the next row.
    feed("\x1b[1;80H\x82\xa0");
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(screen.cell(1, 0).code, 0x82A0);
    EXPECT_TRUE(screen.cell(1, 1).wideRight);
    expectCursor(1, 2, "after the moved character");
}

TEST_F(TextScreenTest, OverwritingHalfADoubleByteCharacterRemovesAllOfIt) {
    // The two characters occupy cells 0-1 and 2-3; column 2 is cell 1. Writing there must also
    // clear cell 0, or a left half would remain without its partner.
    feed("\x82\xa0\x82\xa0\x1b[1;2Hx");  // x on the right half of the first character
    EXPECT_EQ(screen.cell(0, 0).code, 0);
    EXPECT_EQ(screen.cell(0, 1).code, 'x');
    EXPECT_FALSE(screen.cell(0, 1).wideRight);
    EXPECT_EQ(screen.cell(0, 2).code, 0x82A0);

    feed("\x1b[1;3Hy");  // y on the left half of the second
    EXPECT_EQ(screen.cell(0, 2).code, 'y');
    EXPECT_FALSE(screen.cell(0, 3).wideRight);
    EXPECT_EQ(screen.cell(0, 3).code, 0);
}

TEST_F(TextScreenTest, ScrollsAtTheLastRowAboveTheFunctionKeyLine) {
    // Shown: row 24 (0-based) belongs to the function-key line, text stops at row 23.
    feed("\x1b[>1h\x1b[25;1Hkeyline\x1b[H\x1b[>1l");
    // The line feed on row 23 scrolls rows 0 to 23 only: low moves from 22 to 21, bottom from 23
    // to 22, and top is lost.
    feed("\x1b[1;1Htop\x1b[23;1Hlow\x1b[24;1Hbottom\n");
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(row(21), "low");
    EXPECT_EQ(row(22), "bottom");
    EXPECT_EQ(row(23), "");
    expectCursor(23, 0, "line shown");
    EXPECT_EQ(row(24), "keyline") << "the function-key row is not scrolled";

    // Hidden: all 25 rows are text.
    screen.reset();
    feed("\x1b[>1h\x1b[1;1Htop\x1b[25;1Hbottom");
    EXPECT_EQ(row(0), "top");
    feed("\n");
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(row(23), "bottom");
    expectCursor(24, 0, "line hidden");
}

TEST_F(TextScreenTest, WrappingOnTheLastRowScrolls) {
    // The 80 letters fill row 24 and leave the wrap waiting; the exclamation mark carries it out,
    // which pushes the full row up to 23.
    feed("\x1b[>1h\x1b[25;1H" + std::string(80, 'z') + "!");
    EXPECT_EQ(row(23), std::string(80, 'z'));
    EXPECT_EQ(row(24), "!");
}

TEST_F(TextScreenTest, ShowingTheKeyLineMovesTextOffTheBottomRow) {
    // The text is on row 24, which the key line is about to take, so text and cursor must both go
    // up by one row.
    feed("\x1b[>1h\x1b[25;1Hlast");
    feed("\x1b[>1l");
    EXPECT_EQ(row(23), "last");
    expectCursor(23, 4, "moved up with its text");
}

TEST_F(TextScreenTest, LocateCountsFromOneAndClamps) {
    struct Case {
        const char* input;
        int row, column;
    } cases[] = {
        {"\x1b[5;10H", 4, 9},  {"\x1b[H", 0, 0},     {"\x1b[;5H", 0, 4},
        {"\x1b[7H", 6, 0},     {"\x1b[0;0f", 0, 0},  {"\x1b[3;4f", 2, 3},
        {"\x1b[99;99H", 23, 79},                          // the key line is shown
        {"\x1b[>1h\x1b[99;99H", 24, 79},                  // hidden: row 25 is text
    };
    for (const Case& c : cases) {
        screen.reset();
        // Starting away from home shows that an omitted number means one and not the current
        // position: a bare H must leave row 11 and column 39.
        feed("\x1b[12;40H");
        feed(c.input);
        expectCursor(c.row, c.column, c.input);
    }
}

TEST_F(TextScreenTest, RelativeMovesAndSaveRestore) {
    struct Case {
        const char* input;
        int row, column;
    } cases[] = {
        {"\x1b[A", 9, 20},   {"\x1b[3A", 7, 20},  {"\x1b[0A", 9, 20}, {"\x1b[99A", 0, 20},
        {"\x1b[B", 11, 20},  {"\x1b[99B", 23, 20}, {"\x1b[2C", 10, 22}, {"\x1b[99C", 10, 79},
        {"\x1b[D", 10, 19},  {"\x1b[99D", 10, 0},
        {"\x1b[s\x1b[1;1Hxy\x1b[u", 10, 20},
    };
    for (const Case& c : cases) {
        screen.reset();
        // Every case starts from row 10, column 20. A count of zero moves by one, like a missing
        // count, and large counts stop at the edge; downwards that is row 23, since reset() shows
        // the key line again.
        feed("\x1b[11;21H");
        feed(c.input);
        expectCursor(c.row, c.column, c.input);
    }
}

TEST_F(TextScreenTest, EraseInLine) {
    struct Case {
        const char* sequence;
        const char* row;
    } cases[] = {
        {"\x1b[K", "ABCD"},
        {"\x1b[0K", "ABCD"},
        {"\x1b[1K", "     FGHIJ"},  // up to and with the cursor's cell
        {"\x1b[2K", ""},
    };
    for (const Case& c : cases) {
        screen.reset();
        // The cursor stands on E, cell 4. Erasing to the end keeps the four cells before it;
        // erasing from the start blanks five, the cursor's own included.
        feed("ABCDEFGHIJ\r\nnext\x1b[1;5H");
        feed(c.sequence);
        EXPECT_EQ(row(0), c.row) << c.sequence;
        EXPECT_EQ(row(1), "next") << c.sequence;
        expectCursor(0, 4, c.sequence);
    }
}

TEST_F(TextScreenTest, EraseInDisplay) {
    fillScreen();
    feed("\x1b[3;5H\x1b[J");
    EXPECT_EQ(row(1), std::string(80, 'B'));
    EXPECT_EQ(row(2), "CCCC");
    for (int r = 3; r < kTextRows; ++r) EXPECT_EQ(row(r), "") << r;

    fillScreen();
    // Rows above the cursor are cleared along with cells 0 to 4 of its own row, which leaves 80 -
    // 5 = 75 letters.
    feed("\x1b[3;5H\x1b[1J");
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(row(2), "     " + std::string(75, 'C'));
    EXPECT_EQ(row(3), std::string(80, 'D'));

    fillScreen();
    feed("\x1b[3;5H\x1b[2J");
    for (int r = 0; r < kTextRows; ++r) EXPECT_EQ(row(r), "") << r;
    expectCursor(0, 0, "clear goes home");
}

TEST_F(TextScreenTest, AttributesOfWrittenText) {
    struct Case {
        const char* sequence;
        // The expected value is the last digit of the sequence with its three bits reversed: 31
        // gives 001 to 100, so 4; 33 gives 011 to 110, so 6; 32, 35 and 37 keep their digit.
        int colour;
        bool reverse, blink, underline;
    } cases[] = {
        {"", 7, false, false, false},
        {"\x1b[30m", 0, false, false, false}, {"\x1b[31m", 4, false, false, false},
        {"\x1b[32m", 2, false, false, false}, {"\x1b[33m", 6, false, false, false},
        {"\x1b[34m", 1, false, false, false}, {"\x1b[35m", 5, false, false, false},
        {"\x1b[36m", 3, false, false, false}, {"\x1b[37m", 7, false, false, false},
        {"\x1b[5;32m", 2, false, true, false},
        {"\x1b[7;36m", 3, true, false, false},
        {"\x1b[4m", 7, false, false, true},
        {"\x1b[1m\x1b[41m", 7, false, false, false},  // bold and backgrounds have no look here
        {"\x1b[33;7m\x1b[m", 7, false, false, false},
        {"\x1b[33;7m\x1b[0m", 7, false, false, false},
        {"\x1b[5;7;4;35;0;36m", 3, false, false, false},  // 0 resets what came before it
        {"\x1b[33;7m\x1b[;m", 7, false, false, false},
    };
    for (const Case& c : cases) {
        screen.reset();
        // Attributes apply to characters written after the sequence, so an x is added to carry
        // them.
        feed(std::string(c.sequence) + "x");
        const TextCell& cell = screen.cell(0, 0);
        EXPECT_EQ(cell.code, 'x') << c.sequence;
        EXPECT_EQ(cell.colour, c.colour) << c.sequence;
        EXPECT_EQ(cell.reverse, c.reverse) << c.sequence;
        EXPECT_EQ(cell.blink, c.blink) << c.sequence;
        EXPECT_EQ(cell.underline, c.underline) << c.sequence;
    }
}

TEST_F(TextScreenTest, MachineSwitchesForKeyLineAndCursor) {
    // Here h hides and l shows. The two switches are independent: bringing the key line back must
    // leave the cursor hidden.
    feed("\x1b[>1h");
    EXPECT_FALSE(screen.functionKeyLineVisible());
    feed("\x1b[>5h");
    EXPECT_FALSE(screen.cursorVisible());
    feed("\x1b[>1l");
    EXPECT_TRUE(screen.functionKeyLineVisible());
    EXPECT_FALSE(screen.cursorVisible());
    feed("\x1b[>5l");
    EXPECT_TRUE(screen.cursorVisible());
    // Other private sequences are not these switches.
    feed("\x1b[?1h\x1b[?5h\x1b[=1h\x1b[1h\x1b[5h");
    EXPECT_TRUE(screen.functionKeyLineVisible());
    EXPECT_TRUE(screen.cursorVisible());
}

TEST_F(TextScreenTest, LoadingMessageOfTheSoundKitLeavesOnlyThePath) {
    feed("meridoka.efs");
    feed("\x1b[5;32m\r\nloading, please wait....\x1b[m\x1b[>5h");
    EXPECT_EQ(row(1), "loading, please wait....");
    EXPECT_TRUE(screen.cell(1, 0).blink);
    EXPECT_EQ(screen.cell(1, 0).colour, 2);
    EXPECT_FALSE(screen.cursorVisible());
    // The carriage return has to come first, because the erase clears only from the cursor onwards
    // and would otherwise leave the message standing.
    feed("\x1b[>5l\r\x1b[0K");
    EXPECT_EQ(row(0), "meridoka.efs");
    EXPECT_EQ(row(1), "");
    EXPECT_TRUE(screen.cursorVisible());
    expectCursor(1, 0, "at the start of the erased line");
}

TEST_F(TextScreenTest, UnknownSequencesAreIgnored) {
    // The X in cell 0 proves that each sequence is swallowed up to its final byte, including the
    // one with a space before its q; a leftover byte would show up as text.
    feed("\x1b[?25l\x1b[=3h\x1b" "c\x1b[5;5r\x1b[6n\x1b[1 qX");
    EXPECT_EQ(row(0), "X");
    expectCursor(0, 1, "only X moved it");
    EXPECT_TRUE(screen.cursorVisible());
    EXPECT_TRUE(screen.functionKeyLineVisible());
}

TEST_F(TextScreenTest, ChangeCountGrowsWithEveryVisibleChange) {
    // The order matters, since no reset comes between: each entry acts on the state the previous
    // ones left. The line erase counts as a change even though its row is already blank.
    const char* changes[] = {"x", "\x1b[2J", "\x1b[5;5H", "\x1b[>5h", "\x1b[>1h", "\x1b[K", "\n"};
    for (const char* change : changes) {
        const std::uint64_t before = screen.changeCount();
        feed(change);
        EXPECT_GT(screen.changeCount(), before) << change;
    }
}

TEST_F(TextScreenTest, GarbageKeepsTheScreenConsistent) {
    // A fixed seed gives the same bytes on every run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 random(99);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string garbage(100000, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i) {
        // Every fifth byte comes from a cycle of escape, bracket, semicolon, greater-than and a
        // double-byte lead, so that sequences and wide characters start far more often than by
        // chance. Byte 0 is the escape, 5 the bracket, 20 the lead, 25 the escape again.
        garbage[i] = i % 5 == 0 ? "\x1b[;>\x82"[(i / 5) % 5] : static_cast<char>(byte(random));
    }
    feed(garbage);
    EXPECT_GE(screen.cursorRow(), 0);
    EXPECT_LT(screen.cursorRow(), kTextRows);
    EXPECT_GE(screen.cursorColumn(), 0);
    EXPECT_LT(screen.cursorColumn(), kTextColumns);
    for (int r = 0; r < kTextRows; ++r) {
        for (int c = 0; c < kTextColumns; ++c) {
            const TextCell& cell = screen.cell(r, c);
            EXPECT_LT(cell.colour, 8);
            // Every right half stands after the left half of a double-byte character.
            if (cell.wideRight) {
                // The assertion ends the test before the next line could read column -1.
                ASSERT_GT(c, 0);
                EXPECT_GT(screen.cell(r, c - 1).code, 0xFF) << r << "," << c;
            }
            // The converse of the check above: a left half needs its right half, so it can never
            // stand in the last column.
            if (cell.code > 0xFF) {
                ASSERT_LT(c + 1, kTextColumns);
                EXPECT_TRUE(screen.cell(r, c + 1).wideRight) << r << "," << c;
            }
        }
    }
}

}  // namespace
