// The character and font file loaders: the plane bytes of a pattern row, the failures, the narrow
// glyphs derived from the wide ones, and the default patterns and font that come with the game.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "data/graphics.h"
#include "loader_fixture.h"

namespace {

// Fixture for both loaders. The helpers write the given content to a file in the test's folder,
// put its path into gConfig and call the loader directly, so a test sees the loader's own return
// value: 0 for a file that was read, 1 for a failure.
class CharacterFileTest : public LoaderTest {
protected:
    int loadCharacters(const std::string& content) {
        path_ = write("TEST.CHR", content);
        setName(gConfig.CHRNAME, path_);
        return loadCharacterFile();
    }

    int loadFont(const std::string& content) {
        path_ = write("TEST.FNT", content);
        setName(gConfig.FONTNAME, path_);
        return loadFontFile();
    }

    // Path of the file written last. The loaders print it, so the tests build the expected message
    // from it.
    std::string path_;
};

// One pattern as the file holds it: a separator line, the first row, then fifteen equal rows. The
// separator line is 10 bytes with its newline, and a failure case below relies on that length to
// cut it off.
std::string record(const std::string& firstRow, const std::string& otherRows = "0000000000000000") {
    std::string text = "; pattern\n" + firstRow + "\n";
    for (int r = 1; r < 16; ++r) text += otherRows + "\n";
    return text;
}

std::string records(int n, const std::string& firstRow = "0000000000000000") {
    std::string text;
    for (int k = 0; k < n; ++k) text += record(firstRow);
    return text;
}

// One row of pixel digits and the two bytes it must give in each plane: index 0 holds the left
// eight pixels, index 1 the right eight, with the leftmost pixel in bit 7.
struct RowCase {
    const char* row;
    std::uint8_t green[2], red[2], blue[2];
    // Test names show the case itself.
    friend void PrintTo(const RowCase& c, std::ostream* os) { *os << c.row; }
};

class PixelRows : public CharacterFileTest, public ::testing::WithParamInterface<RowCase> {};

// Every pattern gets the row, so the test also sees where each pattern's planes lie.
TEST_P(PixelRows, DigitsSetGreenRedAndBluePlanes) {
    const RowCase& c = GetParam();
    std::string content;
    // Row 0 is solid blue and the other fifteen carry the row under test, so planes or patterns
    // read one row out of place show up at row 0.
    for (int k = 0; k < kPatternCount; ++k) content += record("1111111111111111", c.row) ;
    ASSERT_EQ(loadCharacters(content), 0) << output();
    for (int k = 0; k < kPatternCount; ++k) {
        // A pattern is three planes of 32 bytes, two bytes for each of 16 rows: green from 0, red
        // from 32, blue from 64.
        const std::uint8_t* p = gPatterns.bytes + k * kPatternBytes;
        EXPECT_EQ(p[64], 0xFF) << "row 0 is blue in pattern " << k;
        EXPECT_EQ(p[0], 0x00);
        for (int r = 1; r < 16; ++r) {
            for (int h = 0; h < 2; ++h) {
                EXPECT_EQ(p[2 * r + h], c.green[h]) << c.row << " pattern " << k;
                EXPECT_EQ(p[32 + 2 * r + h], c.red[h]) << c.row;
                EXPECT_EQ(p[64 + 2 * r + h], c.blue[h]) << c.row;
            }
        }
    }
}

// The low three bits of a digit choose the planes: 4 is green, 2 red, 1 blue. In the last row the
// digits 0 to 7 give green 0x0F, red 0x33 and blue 0x55; then 8 lights nothing and 9 counts as 1,
// which gives the blue 0x40. Spaces between digits are skipped, and text after the sixteenth pixel
// is ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, PixelRows,
    ::testing::Values(RowCase{"0000000000000000", {0, 0}, {0, 0}, {0, 0}},
                      RowCase{"7000000000000001", {0x80, 0}, {0x80, 0}, {0x80, 0x01}},
                      RowCase{"7 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1", {0x80, 0}, {0x80, 0}, {0x80, 0x01}},
                      RowCase{"4444444422222222", {0xFF, 0}, {0, 0xFF}, {0, 0}},
                      RowCase{"0123456789000000 and a note", {0x0F, 0x00}, {0x33, 0x00}, {0x55, 0x40}}));

struct FailCase {
    const char* what;
    std::string content;
    // Test names show the case itself.
    friend void PrintTo(const FailCase& c, std::ostream* os) { *os << c.what; }
};

class CharacterFileFailures : public CharacterFileTest, public ::testing::WithParamInterface<FailCase> {};

// A malformed file must give the one message and leave no pattern bytes behind, however many
// records were good before the bad one.
TEST_P(CharacterFileFailures, IlligalCharacterFile) {
    EXPECT_EQ(loadCharacters(GetParam().content), 1) << GetParam().what;
    EXPECT_EQ(output(), "reading " + path_ + " / illigal character file\n") << GetParam().what;
    EXPECT_EQ(gPatterns.bytes, nullptr);
}

// The cases with a bad row still hold twelve records, 3 + 1 + 8, so the row alone is at fault.
// Cutting 10 bytes from records(7) removes the separator line of the sixth record. The row with
// the semicolon is sixteen characters long, so a check of the line's length would not catch it.
INSTANTIATE_TEST_SUITE_P(
    Table, CharacterFileFailures,
    ::testing::Values(FailCase{"eleven records", records(11)},
                      FailCase{"a record without its separator", records(5) + records(7).substr(10)},
                      FailCase{"a row of fifteen pixels", records(3) + record("000000000000000") + records(8)},
                      FailCase{"a row cut by a comment", records(3) + record("00000000;0000000") + records(8)},
                      FailCase{"a file ending inside a record", records(11) + "; last\n0000000000000000\n"}));

// Reading stops after twelve records, so the line that follows cannot make the load fail.
TEST_F(CharacterFileTest, ThirteenthRecordIsNotRead) {
    EXPECT_EQ(loadCharacters(records(12) + "not a pattern\n"), 0);
    EXPECT_EQ(output(), "reading " + path_ + " \n");
}

TEST_F(CharacterFileTest, MissingFilesHaveTheirOwnMessages) {
    setName(gConfig.CHRNAME, dir_ + "/NONE.CHR");
    setName(gConfig.FONTNAME, dir_ + "/NONE.FNT");
    EXPECT_EQ(loadCharacterFile(), 1);
    EXPECT_EQ(loadFontFile(), 1);
    EXPECT_EQ(output(), "reading " + dir_ + "/NONE.CHR / can't open\nreading " + dir_ + "/NONE.FNT / can't open!\n");
}

// Bits 6, 4, 2 and 0 of the left byte become the upper half of the narrow row, and those of the
// right byte the lower half. For 0x10 and 0x04, bit 4 on the left lands in bit 6 and bit 2 on the
// right in bit 1, which gives 0x42.
TEST(NarrowGlyphs, OddColumnsOfTheWideRow) {
    struct Case {
        std::uint8_t left, right, narrow;
    };
    for (const Case& c : {Case{0xFF, 0x00, 0xF0}, Case{0x55, 0x55, 0xFF}, Case{0xAA, 0xAA, 0x00},
                          Case{0x40, 0x01, 0x81}, Case{0x10, 0x04, 0x42}, Case{0x00, 0x00, 0x00}}) {
        EXPECT_EQ(narrowRowFromWide(c.left, c.right), c.narrow) << int(c.left) << " " << int(c.right);
    }
}

TEST_F(CharacterFileTest, FontSkipsItsHeaderAndDerivesNarrowGlyphs) {
    std::string file(32, '\xA5');  // the header may hold anything
    // Each row stores its glyph's code on the left and its row number on the right, so a glyph or
    // row taken from the wrong offset gives a wrong value.
    for (int n = 0; n < 256; ++n) {
        for (int r = 0; r < 16; ++r) {
            file += static_cast<char>(n);
            file += static_cast<char>(r * 16 + 5);
        }
    }
    file += "bytes after the glyphs are not read";
    ASSERT_EQ(loadFont(file), 0);
    EXPECT_EQ(output(), "reading " + path_ + " \n");
    for (int n : {0, 0x41, 0xFF}) {
        for (int r : {0, 7, 15}) {
            EXPECT_EQ(gFont.wide[32 * n + 2 * r], n);
            EXPECT_EQ(gFont.wide[32 * n + 2 * r + 1], r * 16 + 5);
            EXPECT_EQ(gFont.narrow[16 * n + r], narrowRowFromWide(static_cast<std::uint8_t>(n),
                                                                  static_cast<std::uint8_t>(r * 16 + 5)));
        }
    }
}

// A font that ends early is accepted. The 10 bytes of glyph 2 fill its rows 0 to 4, and everything
// from there on must read as zero.
TEST_F(CharacterFileTest, ShortFontLeavesTheMissingGlyphsBlank) {
    std::string file(32, '\0');
    file += std::string(32 * 2, '\xFF');        // glyphs 0 and 1
    file += std::string(10, '\xFF');            // part of glyph 2
    ASSERT_EQ(loadFont(file), 0);
    EXPECT_EQ(gFont.wide[32 * 1 + 31], 0xFF);
    EXPECT_EQ(gFont.wide[32 * 2 + 9], 0xFF);
    EXPECT_EQ(gFont.wide[32 * 2 + 10], 0x00);
    for (int i = 32 * 3; i < 256 * 32; ++i) ASSERT_EQ(gFont.wide[i], 0) << i;
    EXPECT_EQ(gFont.narrow[16 + 3], 0xFF);
    EXPECT_EQ(gFont.narrow[16 * 200 + 3], 0x00);
}

// The patterns that come with the game: twelve different looks, an empty cell darker than any
// block, and blocks that read as solid tiles.
TEST_F(CharacterFileTest, DefaultPatternsAreDistinct) {
    useDefaultDataSet();
    setName(gConfig.CHRNAME, "meridoka.chr");
    ASSERT_EQ(loadCharacterFile(), 0) << output();
    std::set<std::string> looks;
    // Counts set bits over all three planes, so a white pixel counts three times: this measures
    // brightness rather than the number of pixels.
    auto litPixels = [](int k) {
        int lit = 0;
        for (int i = 0; i < 96; ++i) lit += __builtin_popcount(gPatterns.bytes[96 * k + i]);
        return lit;
    };
    for (int k = 0; k < kPatternCount; ++k) {
        // The set keeps equal patterns once, so its size reaches kPatternCount only when no two
        // are alike.
        looks.insert(std::string(reinterpret_cast<const char*>(gPatterns.bytes + 96 * k), 96));
    }
    EXPECT_EQ(looks.size(), static_cast<std::size_t>(kPatternCount));
    // The empty pattern must be number 0, which this loop leaves out: compared with four times its
    // own count it could not pass.
    for (int k = 1; k < kPatternCount; ++k) EXPECT_GT(litPixels(k), 4 * litPixels(kPatternEmpty)) << k;
    EXPECT_GT(litPixels(kPatternClearing), litPixels(1)) << "the flash is the brightest cell";
}

// The font source as drawn: code -> 16 rows of 8 pixels.
std::vector<std::vector<std::uint8_t>> readFontSource() {
    // Codes the source does not draw stay blank, and the built font must have them blank too.
    std::vector<std::vector<std::uint8_t>> glyphs(256, std::vector<std::uint8_t>(16, 0));
    std::ifstream in(sourceFolder() + "/data/meridoka-font.txt");
    std::string line;
    while (std::getline(in, line)) {
        unsigned code = 0;
        // Lines that do not open a glyph are passed over; the rows of a glyph are read by the
        // inner loop.
        if (std::sscanf(line.c_str(), "char 0x%x", &code) != 1) continue;
        for (int r = 0; r < 16 && std::getline(in, line); ++r) {
            for (int x = 0; x < 8; ++x) {
                // Column 0 goes to bit 7, as in the font: a '#' in column 2 sets 0x20.
                if (line[x] == '#') glyphs[code][r] = static_cast<std::uint8_t>(glyphs[code][r] | (0x80 >> x));
            }
        }
    }
    return glyphs;
}

// The built font keeps the drawn design exactly in its narrow glyphs, and every printable
// character has a glyph of its own.
TEST_F(CharacterFileTest, DefaultFontIsTheDrawnDesign) {
    useDefaultDataSet();
    setName(gConfig.FONTNAME, "meridoka.fnt");
    ASSERT_EQ(loadFontFile(), 0) << output();
    const auto source = readFontSource();
    std::set<std::string> shapes;
    for (int n = 0; n < 256; ++n) {
        for (int r = 0; r < 16; ++r) ASSERT_EQ(gFont.narrow[16 * n + r], source[n][r]) << "code " << n << " row " << r;
        // The space and 0x7F are left out, so codes 0x21 to 0x7E remain: 94 characters, the number
        // of shapes expected below.
        if (n > 0x20 && n < 0x7F) {
            std::string shape(reinterpret_cast<const char*>(gFont.narrow + 16 * n), 16);
            EXPECT_NE(shape, std::string(16, '\0')) << "code " << n << " is drawn";
            shapes.insert(shape);
        }
    }
    EXPECT_EQ(shapes.size(), 0x7Eu - 0x20u);
    // The wide glyph is the narrow one doubled across: each even column equals its odd neighbour.
    for (int i = 0; i < 256 * 32; ++i) {
        // Shifting the even columns right by one lays them over their odd neighbours. 0xC3 passes,
        // with 0x41 on both sides; 0x80 would fail, with 0x40 against 0.
        ASSERT_EQ((gFont.wide[i] & 0xAA) >> 1, gFont.wide[i] & 0x55) << "byte " << i;
    }
}

}  // namespace
