// The composed picture: planes through the palette, the character screen in front of them, the
// PNG writer, and the Shift-JIS conversions.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/kit/frame.h"
#include "platform/kit/glyphs.h"
#include "platform/kit/png.h"
#include "platform/kit/sjis.h"
#include "machine/textscreen.h"

namespace {

namespace fs = std::filesystem;

// The index is a sum of plane bits: 1 for blue, 2 for green, 4 for red. Yellow is therefore 2 + 4
// = 6, and white is all three, 7.
constexpr std::uint32_t kBlack = kPalette[0];
constexpr std::uint32_t kBlue = kPalette[1];
constexpr std::uint32_t kGreen = kPalette[2];
constexpr std::uint32_t kYellow = kPalette[6];
constexpr std::uint32_t kWhite = kPalette[7];

// A few glyphs whose pixels are easy to find: "A" lights its top-left and second-row
// top-right pixels and all of row 3; ME (full width) the two outer pixels of its top row;
// the star, narrow in the font, its top-left pixel.
const char* const kFixtureFont =
    "0020:00000000000000000000000000000000\n"
    "0041:800100FF000000000000000000000000\n"
    "3081:8001000000000000000000000000000000000000000000000000000000000000\n"
    "2606:80000000000000000000000000000000\n"
    "zz:nonsense\n"
    "0042:1234\n";

// Gives each test a folder with the small font, a text screen showing only what the test prints,
// and a new frame. Tests draw into the global gPlaneScreen and gTextScreen, call composeFrame and
// look at single pixels.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the folder's, so tests run side by side with the same seed do
        // not share files.
        directory = fs::path(::testing::TempDir()) /
                    ("frame_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(directory);
        // The unnamed stream is closed at the end of the statement, so the font is complete on
        // disk before it is named to the glyph code.
        std::ofstream(directory / "font.hex") << kFixtureFont;
        useGlyphFile((directory / "font.hex").string());
        print("\x1b[>1h\x1b[>5h");  // no function-key line, no cursor: just the text
        frame = std::make_unique<Frame>();
    }
    void TearDown() override {
        // The glyph file is a setting that outlives the test, and the fixture's font is about to
        // be deleted.
        useGlyphFile(MERIDOKA_UNIFONT_PATH);
        fs::remove_all(directory);
    }

    static void print(const std::string& bytes) { gTextScreen.feed(bytes.data(), bytes.size()); }
    std::uint32_t pixel(int x, int y) const { return frame->pixels[y * kScreenWidth + x]; }
    // Each byte holds eight pixels side by side, so 0xFF lights all of them.
    static void fillPlane(PlaneIndex plane) { std::memset(gPlaneScreen.planes[plane], 0xFF, kPlaneBytes); }

    fs::path directory;
    std::unique_ptr<Frame> frame;
};

// Puts one pixel of each colour on the planes. Colour 3 gives x = 8 * 28 + 3 = 227 and y = 157, so
// bit 0x80 >> 3 = 0x10 of byte 28 in that line is set in the blue and green planes.
TEST_F(FrameTest, PlanePixelsShowThroughThePalette) {
    for (int colour = 0; colour < 8; ++colour) {
        const int x = 8 * (9 * colour + 1) + colour;  // a different bit of a different byte each
        const int y = 50 * colour + 7;
        const int byte = y * kPlaneBytesPerLine + x / 8;
        // The leftmost pixel of a byte is its highest bit.
        const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
        if (colour & 1) gPlaneScreen.planes[kBluePlane][byte] |= bit;
        if (colour & 2) gPlaneScreen.planes[kGreenPlane][byte] |= bit;
        if (colour & 4) gPlaneScreen.planes[kRedPlane][byte] |= bit;
    }
    composeFrame(*frame);
    for (int colour = 0; colour < 8; ++colour) {
        const int x = 8 * (9 * colour + 1) + colour;
        const int y = 50 * colour + 7;
        EXPECT_EQ(pixel(x, y), kPalette[colour]) << colour;
        // The neighbours to the right and below must stay black, which shows a wrong bit order or
        // line length.
        EXPECT_EQ(pixel(x + 1, y), kBlack) << colour;
        EXPECT_EQ(pixel(x, y + 1), kBlack) << colour;
    }
    EXPECT_EQ(pixel(639, 399), kBlack);
}

// Hiding must leave the plane data alone: the second picture is white again although nothing
// refilled the planes. Pixel (1, 0) lies in the cell of the "A" but is not lit by it.
TEST_F(FrameTest, HiddenPlanesShowBlackWithTheTextInFront) {
    fillPlane(kBluePlane);
    fillPlane(kGreenPlane);
    fillPlane(kRedPlane);
    print("\x1b[33mA");
    gPlaneScreen.hidden = true;
    composeFrame(*frame);
    EXPECT_EQ(pixel(0, 0), kYellow);
    EXPECT_EQ(pixel(1, 0), kBlack);
    EXPECT_EQ(pixel(320, 200), kBlack);
    gPlaneScreen.hidden = false;
    composeFrame(*frame);
    EXPECT_EQ(pixel(1, 0), kWhite);
    EXPECT_EQ(pixel(320, 200), kWhite);
}

// The planes are all blue, so a probe tells a see-through pixel (blue) from one painted black.
// Reverse swaps the two parts of a cell: the glyph's pixels turn black and the rest takes the
// colour. In the off phase of blinking even a reversed cell lets the planes through.
TEST_F(FrameTest, TextCellsInFrontOfThePlanes) {
    struct Probe {
        int x, y;
        std::uint32_t colour;
    };
    struct Case {
        const char* text;
        bool blinkOn;
        std::vector<Probe> probes;
    } cases[] = {
        {"\x1b[33mA", true, {{0, 0, kYellow}, {1, 0, kBlue}, {7, 1, kYellow}, {6, 1, kBlue}, {4, 3, kYellow}}},
        {"\x1b[7;33mA", true, {{0, 0, kBlack}, {1, 0, kYellow}, {4, 3, kBlack}, {5, 15, kYellow}}},
        {" ", true, {{0, 0, kBlue}, {3, 8, kBlue}}},                     // a space lets the planes through
        {"\x1b[7m ", true, {{0, 0, kWhite}, {7, 15, kWhite}, {8, 0, kBlue}}},  // a reverse one does not
        {"\x1b[4;32mA", true, {{3, 15, kGreen}, {3, 14, kBlue}, {0, 0, kGreen}}},
        {"\x1b[5mA", true, {{0, 0, kWhite}}},
        {"\x1b[5mA", false, {{0, 0, kBlue}, {1, 0, kBlue}}},            // blinking, in its off phase
        {"\x1b[5;7mA\x1b[mB", false, {{1, 0, kBlue}}},
        {"\x1b[1;3H\x1b[36mA", true, {{16, 0, kPalette[3]}, {0, 0, kBlue}}},  // the cell's own place
        {"\x1b[3;1H\x1b[31mA", true, {{0, 32, kPalette[4]}, {7, 33, kPalette[4]}}},
    };
    for (const Case& c : cases) {
        // Each case starts over, so attributes and text of the one before can't leak in. The
        // switches for the key line and the cursor are printed again after the reset.
        gTextScreen.reset();
        print("\x1b[>1h\x1b[>5h");
        // Clears the hidden flag along with the planes.
        std::memset(&gPlaneScreen, 0, sizeof gPlaneScreen);
        fillPlane(kBluePlane);
        print(c.text);
        composeFrame(*frame, c.blinkOn);
        for (const Probe& p : c.probes) {
            EXPECT_EQ(pixel(p.x, p.y), p.colour) << c.text << " at " << p.x << "," << p.y;
        }
    }
}

// ME fills x 0 to 15, and its top row lights both ends. The star's glyph is 8 pixels wide in a
// 16-pixel cell, so it is moved by (16 - 8) / 2 = 4 and its lit pixel lands at x = 20.
TEST_F(FrameTest, DoubleByteCharactersAreSixteenPixelsWide) {
    fillPlane(kBluePlane);
    print("\x82\xdf\x81\x99");  // ME, then the star whose glyph is narrow
    composeFrame(*frame);
    EXPECT_EQ(pixel(0, 0), kWhite);
    EXPECT_EQ(pixel(15, 0), kWhite);
    EXPECT_EQ(pixel(1, 0), kBlue);
    EXPECT_EQ(pixel(16 + 4, 0), kWhite) << "a narrow glyph stands in the middle of a wide cell";
    EXPECT_EQ(pixel(16, 0), kBlue);
}

// Row 3, column 4 counts from one, so the cell starts at x = 3 * 8 = 24 and y = 2 * 16 = 32. The
// bar takes the last two of its sixteen lines, 46 and 47.
TEST_F(FrameTest, CursorIsABarAtTheBottomOfItsCell) {
    print("\x1b[3;4H\x1b[>5l");
    composeFrame(*frame);
    for (int x = 24; x < 32; ++x) {
        EXPECT_EQ(pixel(x, 2 * 16 + 14), kWhite) << x;
        EXPECT_EQ(pixel(x, 2 * 16 + 15), kWhite) << x;
        EXPECT_EQ(pixel(x, 2 * 16 + 13), kBlack) << x;
    }
    EXPECT_EQ(pixel(32, 2 * 16 + 15), kBlack);
    print("\x1b[>5h");
    composeFrame(*frame);
    EXPECT_EQ(pixel(24, 2 * 16 + 15), kBlack);
}

// The bottom row starts at y = 24 * 16 = 384. While the labels are on they replace the whole row,
// even the columns where no label stands.
TEST_F(FrameTest, FunctionKeyLineShowsReverseLabelsInTheBottomRow) {
    fillPlane(kBluePlane);
    print("\x1b[25;1Hhidden by the labels");
    print("\x1b[1;1H\x1b[>1l");
    composeFrame(*frame);
    EXPECT_EQ(pixel(16, 384), kWhite) << "the first label starts at column 2";
    EXPECT_EQ(pixel(0, 384), kBlue) << "the row's own text is not shown";
    print("\x1b[>1h");
    composeFrame(*frame);
    EXPECT_EQ(pixel(16, 384), kBlue);
}

// The folder exists but the file does not. The "A" gets a box in x 0 to 7, and ME one that starts
// at x = 8 with its right edge at 8 + 14. The inside and the outer corner show the planes.
TEST_F(FrameTest, MissingFontDrawsHollowBoxes) {
    useGlyphFile((directory / "no such font.hex").string());
    fillPlane(kBluePlane);
    print("A\x82\xdf");
    composeFrame(*frame);
    EXPECT_EQ(pixel(1, 2), kWhite);
    EXPECT_EQ(pixel(6, 13), kWhite);
    EXPECT_EQ(pixel(3, 6), kBlue) << "hollow";
    EXPECT_EQ(pixel(0, 0), kBlue);
    EXPECT_EQ(pixel(8 + 14, 2), kWhite) << "a wide box for a wide character";
    EXPECT_EQ(pixel(8 + 8, 6), kBlue);
}

// Reads a PNG back as 0xRRGGBB pixels.
std::vector<std::uint32_t> readPng(const std::string& path, unsigned& width, unsigned& height) {
    png_image image;
    // libpng's simplified interface wants the structure zeroed and its version set before the
    // first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // On failure the result is empty and width and height keep the caller's values, so the
    // caller's size checks fail.
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it. libpng then converts to three bytes a pixel.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    width = image.width;
    height = image.height;
    std::vector<std::uint32_t> pixels(rgb.size() / 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Red comes first in the file's order, so the bytes 12 34 56 become 0x123456.
        pixels[i] = static_cast<std::uint32_t>(rgb[3 * i]) << 16 | static_cast<std::uint32_t>(rgb[3 * i + 1]) << 8 |
                    rgb[3 * i + 2];
    }
    return pixels;
}

// The factor is odd and there are fewer than 2^24 pixels, so no two get the same 24-bit value;
// pixel 1 is 0x3779B1. Any swapped, shifted or lost pixel therefore shows.
TEST_F(FrameTest, PngRoundTrip) {
    for (int i = 0; i < kScreenWidth * kScreenHeight; ++i) {
        frame->pixels[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
    }
    const std::string path = (directory / "shot.png").string();
    std::ofstream(path) << "an older file, replaced";
    ASSERT_TRUE(writeFramePng(*frame, path));
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint32_t> pixels = readPng(path, width, height);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 400u);
    // Has to stop the test here: std::equal goes by the length of the picture read back, and an
    // empty one would count as equal.
    ASSERT_EQ(pixels.size(), std::size_t{640 * 400});
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), frame->pixels));
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(directory)) ++files;
    EXPECT_EQ(files, 2) << "only the font and the picture: no temporary file is left";
}

// The writer reports the failure and does not create the missing folder itself.
TEST_F(FrameTest, PngIntoAMissingDirectoryFailsCleanly) {
    const std::string path = (directory / "missing" / "shot.png").string();
    EXPECT_FALSE(writeFramePng(*frame, path));
    EXPECT_FALSE(fs::exists(directory / "missing"));
}

// Whatever has no character becomes "?", one for each code and not for each byte: the pair 85 40
// gives one, while three bad single bytes give three.
TEST(ShiftJis, ConvertsToUtf8) {
    struct Case {
        std::string sjis;
        std::string utf8;
    } cases[] = {
        {"Version 1.56\n", "Version 1.56\n"},
        {"\x82\xdc\x82\xbd\x97\x56\x82\xf1\x82\xc5\x82\xcb!", "また遊んでね!"},
        {"\xb1\xb2", "ｱｲ"},
        {"\x81\x99", "☆"},
        {"a\x85\x40" "b", "a?b"},   // an unassigned double-byte code is one "?"
        {"\x80\xa0\xfd", "???"},
        {"z\x82", "z?"},           // half a character at the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shiftJisToUtf8(c.sjis.data(), c.sjis.size()), c.utf8) << c.utf8;
    }
}

// A double-byte code has its lead in the high byte, a single-byte one stands alone in the low
// byte. Zero means that the code has no character.
TEST(ShiftJis, CodePoints) {
    struct Case {
        std::uint16_t code;
        std::uint32_t codePoint;
    } cases[] = {{'A', 0x41}, {0x82A0, 0x3042}, {0xB1, 0xFF71}, {0x8199, 0x2606},
                 {0x82DF, 0x3081}, {0x8540, 0}, {0x80, 0}};
    for (const Case& c : cases) EXPECT_EQ(shiftJisToCodePoint(c.code), c.codePoint) << c.code;
}

// Spaces at the end of a row are dropped, those before the text are kept: column 5 gives four. The
// result has all 25 rows, empty ones too: three written out, 21 from the loop and the last.
TEST(ShiftJis, TextScreenAsUtf8Lines) {
    gTextScreen.reset();
    // The literal is split before "A", which would otherwise be read as another hex digit of \xdc.
    const std::string bytes = "\x1b[2Jtop  \x1b[3;5H\x82\xdc" "A   \x1b[>1h\x1b[25;1Hend";
    gTextScreen.feed(bytes.data(), bytes.size());
    std::string expected = "top\n\n    まA\n";
    for (int row = 3; row < 24; ++row) expected += "\n";
    expected += "end\n";
    EXPECT_EQ(textScreenAsUtf8(), expected);
    gTextScreen.reset();
}

}  // namespace
