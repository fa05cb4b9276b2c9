// titlegen OUTDIR: draws the game's title picture and writes it as the three raw plane
// files OUTDIR/meridoka.g1, .b1 and .r1 (32000 bytes each: 400 lines of 80 bytes, the most
// significant bit the leftmost pixel). The picture is wholly drawn here: a dithered night sky,
// the name MERIDOKA in big letters built of block tiles, a rainbow bar, blocks falling with
// trails, and the well with a stack of cells and a block on its way down. The lower left (where
// the title's credits are written over the picture) is kept as a plain dark panel.
// This program is the picture's whole source: it reads no file.
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 400;
constexpr int kBytesPerLine = kWidth / 8;

// Colour numbers: blue + 2 x green + 4 x red.
enum Colour { kBlack, kBlue, kGreen, kCyan, kRed, kMagenta, kYellow, kWhite };

unsigned char gPixels[kHeight][kWidth];  // colour numbers

// The credits stand at narrow column 2, rows 14 to 23: this rectangle stays black.
constexpr int kPanelLeft = 8, kPanelTop = 216, kPanelRight = 262, kPanelBottom = 391;

void plot(int x, int y, int colour) {
    if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) gPixels[y][x] = static_cast<unsigned char>(colour);
}

void fill(int x0, int y0, int x1, int y1, int colour) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) plot(x, y, colour);
}

// Ordered dithering: each of the three components is on or off, and a 4 x 4 threshold matrix
// mixes them into the in-between shades.
const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

int dither(int x, int y, double red, double green, double blue) {
    const double threshold = (kBayer[y & 3][x & 3] + 0.5) / 16.0;
    return (blue > threshold ? 1 : 0) | (green > threshold ? 2 : 0) | (red > threshold ? 4 : 0);
}

// A small pseudo-random sequence, so the stars fall in the same places every build.
unsigned gSeed = 12345u;
unsigned nextRandom() {
    gSeed = gSeed * 1103515245u + 12345u;
    return (gSeed >> 16) & 0x7FFF;
}

// One block tile: a face with a light upper-left rim and a dark lower-right one, and a glint.
void tile(int x, int y, int size, int face) {
    fill(x, y, x + size - 1, y + size - 1, face);
    const int light = kWhite;
    for (int i = 0; i < size; ++i) {
        plot(x + i, y, light);
        plot(x, y + i, light);
        plot(x + i, y + size - 1, kBlack);
        plot(x + size - 1, y + i, kBlack);
    }
    if (size >= 10) {
        for (int i = 1; i < size - 1; ++i) {
            plot(x + i, y + size - 2, kBlack);
            plot(x + size - 2, y + i, kBlack);
        }
        plot(x + 3, y + 3, light);
        plot(x + 4, y + 3, light);
        plot(x + 3, y + 4, light);
    }
}

// A wall tile of the well: a grey of dithered white with a rim.
void wallTile(int x, int y, int size) {
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i) plot(x + i, y + j, ((x + i + y + j) & 1) ? kWhite : kBlack);
    for (int i = 0; i < size; ++i) {
        plot(x + i, y, kWhite);
        plot(x, y + i, kWhite);
        plot(x + i, y + size - 1, kBlack);
        plot(x + size - 1, y + i, kBlack);
    }
}

void drawSky() {
    for (int y = 0; y < kHeight; ++y) {
        const double t = static_cast<double>(y) / (kHeight - 1);
        // Deep blue at the top, warming to violet towards the bottom of the picture.
        const double blue = 0.62 - 0.30 * t;
        const double red = 0.05 + 0.38 * t * t;
        const double green = (t > 0.85) ? (t - 0.85) * 0.9 : 0.0;
        for (int x = 0; x < kWidth; ++x) gPixels[y][x] = static_cast<unsigned char>(dither(x, y, red, green, blue));
    }
    for (int i = 0; i < 140; ++i) {
        const int x = static_cast<int>(nextRandom() % kWidth);
        const int y = static_cast<int>(nextRandom() % 220);
        const int colour = (i % 5 == 0) ? kYellow : (i % 3 == 0 ? kCyan : kWhite);
        plot(x, y, colour);
        if (i % 11 == 0) {  // a few bright stars with a cross
            plot(x - 1, y, colour);
            plot(x + 1, y, colour);
            plot(x, y - 1, colour);
            plot(x, y + 1, colour);
        }
    }
}

// The name, 5 x 7 tiles a letter.
const char* const kLetters[8][7] = {
    {"X...X", "XX.XX", "X.X.X", "X.X.X", "X...X", "X...X", "X...X"},  // M
    {"XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"},  // E
    {"XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"},  // R
    {".XXX.", "..X..", "..X..", "..X..", "..X..", "..X..", ".XXX."},  // I
    {"XXXX.", "X...X", "X...X", "X...X", "X...X", "X...X", "XXXX."},  // D
    {".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."},  // O
    {"X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"},  // K
    {".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"},  // A
};
const int kLetterColours[8] = {kRed, kYellow, kGreen, kCyan, kMagenta, kRed, kYellow, kGreen};

void drawName() {
    constexpr int kTile = 12;
    constexpr int kLeft = 38;
    constexpr int kTop = 30;
    // The shadow first, then the tiles over it.
    for (int pass = 0; pass < 2; ++pass) {
        for (int letter = 0; letter < 8; ++letter) {
            for (int row = 0; row < 7; ++row) {
                for (int column = 0; column < 5; ++column) {
                    if (kLetters[letter][row][column] != 'X') continue;
                    const int x = kLeft + (letter * 6 + column) * kTile;
                    const int y = kTop + row * kTile;
                    if (pass == 0) {
                        fill(x + 5, y + 5, x + kTile + 4, y + kTile + 4, kBlack);
                    } else {
                        tile(x, y, kTile, kLetterColours[letter]);
                    }
                }
            }
        }
    }
    // A rainbow bar under the name, the colours melting into each other.
    const double stops[6][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}};
    constexpr int kBarLeft = 38, kBarRight = 601;
    for (int x = kBarLeft; x <= kBarRight; ++x) {
        const double t = 5.0 * (x - kBarLeft) / (kBarRight - kBarLeft);
        int i = static_cast<int>(t);
        if (i > 4) i = 4;
        const double f = t - i;
        double c[3];
        for (int k = 0; k < 3; ++k) c[k] = stops[i][k] * (1 - f) + stops[i + 1][k] * f;
        for (int y = 126; y <= 131; ++y) plot(x, y, dither(x, y, c[0], c[1], c[2]));
    }
}

// A block of tiles given as rows of colour digits ('.' empty), with a fading trail above it.
void fallingBlock(int x, int y, int size, const char* const* rows, int rowCount, int trail) {
    for (int column = 0; rows[0][column] != '\0'; ++column) {
        int top = -1;
        for (int row = 0; row < rowCount; ++row)
            if (rows[row][column] != '.') { top = row; break; }
        if (top < 0) continue;
        const int startY = y + top * size;
        for (int j = 1; j <= trail; ++j) {
            const double level = 1.0 - static_cast<double>(j) / trail;
            for (int i = 2; i < size - 2; i += 2) {
                const int px = x + column * size + i;
                const int py = startY - j;
                if (dither(px, py, level, level, level) != kBlack) plot(px, py, kCyan);
            }
        }
    }
    for (int row = 0; row < rowCount; ++row)
        for (int column = 0; rows[row][column] != '\0'; ++column)
            if (rows[row][column] != '.') tile(x + column * size, y + row * size, size, rows[row][column] - '0');
}

void drawFallingBlocks() {
    static const char* const kT[] = {"444", ".4."};
    static const char* const kS[] = {".66", "66."};
    static const char* const kL[] = {"2.", "2.", "22"};
    static const char* const kBar[] = {"5555"};
    fallingBlock(44, 168, 12, kT, 2, 26);
    fallingBlock(130, 150, 12, kL, 3, 20);
    fallingBlock(196, 182, 12, kS, 2, 30);
    fallingBlock(250, 166, 10, kBar, 1, 16);
}

// The well: walls and floor of grey tiles, a stack of cells at the bottom and a block falling in.
void drawWell() {
    constexpr int kCell = 16;
    constexpr int kLeft = 356;   // first inner column
    constexpr int kInner = 13;
    constexpr int kTop = 160;
    constexpr int kFloor = 384;
    fill(kLeft, kTop, kLeft + kInner * kCell - 1, kFloor - 1, kBlack);
    for (int y = kTop; y < kFloor + kCell; y += kCell) {
        wallTile(kLeft - kCell, y, kCell);
        wallTile(kLeft + kInner * kCell, y, kCell);
    }
    for (int column = 0; column < kInner; ++column) wallTile(kLeft + column * kCell, kFloor, kCell);

    // Faint grid lines inside the well.
    for (int y = kTop; y < kFloor; y += 2)
        for (int column = 1; column < kInner; ++column) plot(kLeft + column * kCell, y, kBlue);

    static const char* const kStack[] = {
        ".............",
        "...........3.",
        "3.......5..33",
        "33..6..55.233",
        "146666.52.224",
        "1441665521224",
    };
    const int rows = 6;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < kInner; ++column) {
            const char c = kStack[row][column];
            if (c != '.') tile(kLeft + column * kCell, kFloor - (rows - row) * kCell, kCell, c - '0');
        }

    static const char* const kPiece[] = {".1.", "111", ".1."};
    fallingBlock(kLeft + 5 * kCell, kTop + 3 * kCell, kCell, kPiece, 3, 18);
}

// The credits panel: plain black, with a thin frame just outside the credits' lines.
void drawCreditPanel() {
    fill(kPanelLeft, kPanelTop, kPanelRight, kPanelBottom, kBlack);
    for (int x = kPanelLeft; x <= kPanelRight; ++x) {
        plot(x, kPanelTop, kCyan);
        plot(x, kPanelBottom, kCyan);
    }
    for (int y = kPanelTop; y <= kPanelBottom; ++y) {
        plot(kPanelLeft, y, kCyan);
        plot(kPanelRight, y, kCyan);
    }
}

bool writePlane(const std::string& path, int bit) {
    unsigned char plane[kHeight * kBytesPerLine] = {};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (gPixels[y][x] & bit) plane[y * kBytesPerLine + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "titlegen: cannot write %s\n", path.c_str());
        return false;
    }
    const bool written = std::fwrite(plane, 1, sizeof plane, file) == sizeof plane;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "titlegen: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: titlegen OUTDIR\n");
        return 2;
    }
    const std::string outDir = argv[1];
    drawSky();
    drawName();
    drawFallingBlocks();
    drawWell();
    drawCreditPanel();
    const bool ok = writePlane(outDir + "/meridoka.b1", 1) && writePlane(outDir + "/meridoka.g1", 2) &&
                    writePlane(outDir + "/meridoka.r1", 4);
    return ok ? 0 : 1;
}
