// The picture the player sees: the three planes through the palette, and the character screen in
// front of them in Unifont's glyphs, as the console's text layer lay over its graphics. Also
// the Shift-JIS conversions the hosts need and the PNG writer of screenshots.
#include "platform/frame.h"

#include <fcntl.h>
#include <iconv.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/textscreen.h"

namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kCursorColour = kPalette[7];
constexpr int kFunctionKeyRow = kTextRows - 1;

// ---- Shift-JIS through iconv ---------------------------------------------------------------

// One iconv conversion, opened on first use. iconv handles keep state, so each use holds the
// lock; the game prints from one thread, but a host may convert from another.
class Converter {
public:
    Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~Converter() {
        if (valid()) iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // Converts the whole input or nothing: true when every byte converted.
    bool convert(const char* in, std::size_t inLength, char* out, std::size_t& outLength) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!valid()) return false;
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        char* input = const_cast<char*>(in);
        std::size_t inLeft = inLength;
        char* output = out;
        std::size_t outLeft = outLength;
        const std::size_t result = iconv(handle_, &input, &inLeft, &output, &outLeft);
        outLength -= outLeft;
        return result != static_cast<std::size_t>(-1) && inLeft == 0;
    }

private:
    iconv_t handle_;
    std::mutex mutex_;
};

Converter& toUtf8() {
    static Converter converter("UTF-8", "CP932");
    return converter;
}

Converter& toUtf32() {
    static Converter converter("UTF-32LE", "CP932");
    return converter;
}

// ---- Glyphs --------------------------------------------------------------------------------

// One glyph, 16 rows with the leftmost pixel in bit 15; a narrow glyph uses bits 15 to 8.
struct Glyph {
    std::array<std::uint16_t, kCellHeight> rows;
    bool wide;
};

constexpr Glyph makeBox(bool wide) {
    Glyph box{{}, wide};
    const std::uint16_t edge = wide ? 0x7FFE : 0x7E00;
    const std::uint16_t sides = wide ? 0x4002 : 0x4200;
    for (int row = 2; row <= 13; ++row) box.rows[row] = (row == 2 || row == 13) ? edge : sides;
    return box;
}

// What a character without a glyph looks like.
constexpr Glyph kNarrowBox = makeBox(false);
constexpr Glyph kWideBox = makeBox(true);

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The glyphs of the hex file, read the first time a character is drawn, and the glyph of every
// Shift-JIS code found so far (so a frame costs no conversion once a character has been seen).
struct GlyphStore {
    std::string path = MERIDOKA_UNIFONT_PATH;
    bool loaded = false;
    std::unordered_map<std::uint32_t, Glyph> byCodePoint;
    std::vector<const Glyph*> bySjis = std::vector<const Glyph*>(0x10000, nullptr);
    std::vector<bool> looked = std::vector<bool>(0x10000, false);

    void load() {
        loaded = true;
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos || colon == 0 || colon > 6) continue;
            std::uint32_t codePoint = 0;
            bool good = true;
            for (std::size_t i = 0; i < colon && good; ++i) {
                const int digit = hexDigit(line[i]);
                good = digit >= 0;
                codePoint = codePoint * 16 + static_cast<std::uint32_t>(digit);
            }
            std::size_t digits = line.size() - colon - 1;
            while (digits > 0 && (line[colon + digits] == '\r' || line[colon + digits] == ' ')) --digits;
            if (!good || (digits != 32 && digits != 64)) continue;
            Glyph glyph{{}, digits == 64};
            const int digitsPerRow = glyph.wide ? 4 : 2;
            for (int row = 0; row < kCellHeight && good; ++row) {
                std::uint32_t bits = 0;
                for (int i = 0; i < digitsPerRow; ++i) {
                    const int digit = hexDigit(line[colon + 1 + static_cast<std::size_t>(row * digitsPerRow + i)]);
                    good = good && digit >= 0;
                    bits = bits * 16 + static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
                }
                glyph.rows[static_cast<std::size_t>(row)] =
                    static_cast<std::uint16_t>(glyph.wide ? bits : bits << 8);
            }
            if (good) byCodePoint[codePoint] = glyph;
        }
    }

    const Glyph* find(std::uint16_t code) {
        if (!loaded) load();
        if (!looked[code]) {
            looked[code] = true;
            const std::uint32_t codePoint = shiftJisToCodePoint(code);
            auto it = codePoint == 0 ? byCodePoint.end() : byCodePoint.find(codePoint);
            bySjis[code] = it == byCodePoint.end() ? nullptr : &it->second;
        }
        return bySjis[code];
    }
};

GlyphStore& glyphStore() {
    static GlyphStore store;
    return store;
}

// The 16 rows of a character in a cell `wide` or narrow, fitted to the cell: a narrow glyph in a
// double-width cell stands in its middle, a wide glyph in a narrow cell keeps its left half.
std::array<std::uint16_t, kCellHeight> cellRows(std::uint16_t code, bool wide) {
    const Glyph* glyph = glyphStore().find(code);
    if (glyph == nullptr) glyph = wide ? &kWideBox : &kNarrowBox;
    std::array<std::uint16_t, kCellHeight> rows = glyph->rows;
    if (wide && !glyph->wide) {
        for (auto& row : rows) row = static_cast<std::uint16_t>(row >> 4);
    } else if (!wide && glyph->wide) {
        for (auto& row : rows) row &= 0xFF00;
    }
    return rows;
}

// Paints one character cell. Outside reverse only the glyph's pixels are painted, so the planes
// show around them; reverse paints the whole cell and leaves the glyph black.
void paintCell(Frame& frame, int row, int column, std::uint16_t code, bool wide,
               std::uint32_t colour, bool reverse, bool underline) {
    std::array<std::uint16_t, kCellHeight> rows = cellRows(code, wide);
    const int width = wide ? 2 * kCellWidth : kCellWidth;
    if (underline) rows[kCellHeight - 1] = wide ? 0xFFFF : 0xFF00;
    std::uint32_t* line = frame.pixels + (row * kCellHeight) * kScreenWidth + column * kCellWidth;
    for (int y = 0; y < kCellHeight; ++y, line += kScreenWidth) {
        const std::uint16_t bits = rows[static_cast<std::size_t>(y)];
        if (reverse) {
            for (int x = 0; x < width; ++x) line[x] = (bits & (0x8000u >> x)) ? kBlack : colour;
        } else {
            // Only the glyph's own pixels, found bit by bit from the left.
            for (unsigned rest = bits; rest != 0; rest &= rest - 1) {
                line[std::countl_zero(static_cast<std::uint16_t>(rest & -rest))] = colour;
            }
        }
    }
}

// ---- The planes ----------------------------------------------------------------------------

// Each palette colour is its planes at full brightness (blue 0x0000FF, green 0x00FF00, red
// 0xFF0000), so a pixel is the OR of what its three plane bits give. For each plane and each
// byte value, the eight pixels that byte contributes: a frame is then three lookups and two ORs
// per eight pixels.
constexpr std::uint32_t kPlaneColour[3] = {0x0000FF, 0x00FF00, 0xFF0000};

constexpr bool paletteIsPlaneColours() {
    for (int c = 0; c < 8; ++c) {
        const std::uint32_t sum = (c & 1 ? kPlaneColour[kBluePlane] : 0) |
                                  (c & 2 ? kPlaneColour[kGreenPlane] : 0) |
                                  (c & 4 ? kPlaneColour[kRedPlane] : 0);
        if (kPalette[c] != sum) return false;
    }
    return true;
}
static_assert(paletteIsPlaneColours());

using EightPixels = std::array<std::uint32_t, 8>;

constexpr std::array<std::array<EightPixels, 256>, 3> makePlaneLookup() {
    std::array<std::array<EightPixels, 256>, 3> lookup{};
    for (int plane = 0; plane < 3; ++plane) {
        for (unsigned value = 0; value < 256; ++value) {
            for (unsigned bit = 0; bit < 8; ++bit) {
                lookup[static_cast<std::size_t>(plane)][value][bit] =
                    (value & (0x80u >> bit)) ? kPlaneColour[plane] : 0;
            }
        }
    }
    return lookup;
}

constexpr std::array<std::array<EightPixels, 256>, 3> kPlaneLookup = makePlaneLookup();

void composePlanes(Frame& frame) {
    if (gPlaneScreen.hidden) {
        std::fill(std::begin(frame.pixels), std::end(frame.pixels), kBlack);
        return;
    }
    const std::uint8_t* blue = gPlaneScreen.planes[kBluePlane];
    const std::uint8_t* green = gPlaneScreen.planes[kGreenPlane];
    const std::uint8_t* red = gPlaneScreen.planes[kRedPlane];
    std::uint32_t* out = frame.pixels;
    for (int i = 0; i < kPlaneBytes; ++i, out += 8) {
        const EightPixels& b = kPlaneLookup[kBluePlane][blue[i]];
        const EightPixels& g = kPlaneLookup[kGreenPlane][green[i]];
        const EightPixels& r = kPlaneLookup[kRedPlane][red[i]];
        for (int x = 0; x < 8; ++x) out[x] = b[static_cast<std::size_t>(x)] | g[static_cast<std::size_t>(x)] | r[static_cast<std::size_t>(x)];
    }
}

// ---- The function-key line -----------------------------------------------------------------

// The machine's line of ten labels, in two groups of five, each label in reverse.
void paintFunctionKeyLine(Frame& frame) {
    constexpr int kLabelWidth = 6;
    for (int key = 1; key <= 10; ++key) {
        char label[kLabelWidth + 1];
        std::snprintf(label, sizeof label, " f.%-2d ", key);
        const int start = 2 + (key - 1) * (kLabelWidth + 1) + (key > 5 ? 4 : 0);
        for (int i = 0; i < kLabelWidth; ++i) {
            paintCell(frame, kFunctionKeyRow, start + i, static_cast<std::uint8_t>(label[i]), false,
                      kPalette[7], true, false);
        }
    }
}

}  // namespace

void useGlyphFile(const std::string& path) {
    GlyphStore& store = glyphStore();
    store.path = path;
    store.loaded = false;
    store.byCodePoint.clear();
    std::fill(store.bySjis.begin(), store.bySjis.end(), nullptr);
    std::fill(store.looked.begin(), store.looked.end(), false);
}

void composeFrame(Frame& frame, bool blinkPhaseOn) {
    composePlanes(frame);
    const bool keyLine = gTextScreen.functionKeyLineVisible();
    const int rows = keyLine ? kTextRows - 1 : kTextRows;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < kTextColumns; ++column) {
            const TextCell& cell = gTextScreen.cell(row, column);
            if (cell.code == 0 || cell.wideRight) continue;
            if (cell.blink && !blinkPhaseOn) continue;
            if (cell.code == ' ' && !cell.reverse && !cell.underline) continue;
            const bool wide = cell.code > 0xFF && column + 1 < kTextColumns;
            paintCell(frame, row, column, cell.code, wide, kPalette[cell.colour & 7], cell.reverse,
                      cell.underline);
        }
    }
    if (keyLine) paintFunctionKeyLine(frame);
    if (gTextScreen.cursorVisible()) {
        const int row = gTextScreen.cursorRow();
        const int column = gTextScreen.cursorColumn();
        for (int y = kCellHeight - 2; y < kCellHeight; ++y) {
            std::uint32_t* line = frame.pixels + (row * kCellHeight + y) * kScreenWidth + column * kCellWidth;
            std::fill(line, line + kCellWidth, kCursorColour);
        }
    }
}

bool writeFramePng(const Frame& frame, const std::string& path) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kScreenWidth) * kScreenHeight * 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(kScreenWidth) * kScreenHeight; ++i) {
        rgb[3 * i] = static_cast<std::uint8_t>(frame.pixels[i] >> 16);
        rgb[3 * i + 1] = static_cast<std::uint8_t>(frame.pixels[i] >> 8);
        rgb[3 * i + 2] = static_cast<std::uint8_t>(frame.pixels[i]);
    }

    // Written beside the target under a name of its own, then renamed over it, so a reader
    // never sees half a picture and a failure leaves nothing behind.
    static std::atomic<unsigned> counter{0};
    const std::string temporary =
        path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = kScreenWidth;
    image.height = kScreenHeight;
    image.format = PNG_FORMAT_RGB;
    bool good = png_image_write_to_stdio(&image, file, 0, rgb.data(), kScreenWidth * 3, nullptr) != 0;
    png_image_free(&image);
    good = std::fflush(file) == 0 && good;
    good = std::fclose(file) == 0 && good;
    if (good) good = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!good) unlink(temporary.c_str());
    return good;
}

std::string shiftJisToUtf8(const char* bytes, std::size_t length) {
    std::string out;
    out.reserve(length * 2);
    std::size_t i = 0;
    while (i < length) {
        // One character at a time, so a byte that does not convert costs only its own "?".
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        std::size_t size = 1;
        if (isShiftJisLead(byte) && i + 1 < length &&
            isShiftJisTrail(static_cast<std::uint8_t>(bytes[i + 1]))) {
            size = 2;
        }
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
        } else {
            char buffer[8];
            std::size_t produced = sizeof buffer;
            if (toUtf8().convert(bytes + i, size, buffer, produced)) {
                out.append(buffer, produced);
            } else {
                out.push_back('?');
            }
        }
        i += size;
    }
    return out;
}

std::uint32_t shiftJisToCodePoint(std::uint16_t code) {
    char in[2];
    std::size_t length = 0;
    if (code > 0xFF) in[length++] = static_cast<char>(code >> 8);
    in[length++] = static_cast<char>(code & 0xFF);
    unsigned char out[8];
    std::size_t produced = sizeof out;
    if (!toUtf32().convert(in, length, reinterpret_cast<char*>(out), produced) || produced != 4) return 0;
    return static_cast<std::uint32_t>(out[0]) | static_cast<std::uint32_t>(out[1]) << 8 |
           static_cast<std::uint32_t>(out[2]) << 16 | static_cast<std::uint32_t>(out[3]) << 24;
}

std::string textScreenAsUtf8() {
    std::string out;
    std::string row;
    for (int r = 0; r < kTextRows; ++r) {
        row.clear();
        for (int column = 0; column < kTextColumns; ++column) {
            const TextCell& cell = gTextScreen.cell(r, column);
            if (cell.wideRight) continue;
            if (cell.code == 0) {
                row.push_back(' ');
            } else if (cell.code > 0xFF) {
                row.push_back(static_cast<char>(cell.code >> 8));
                row.push_back(static_cast<char>(cell.code & 0xFF));
            } else {
                row.push_back(static_cast<char>(cell.code));
            }
        }
        std::string line = shiftJisToUtf8(row.data(), row.size());
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line;
        out.push_back('\n');
    }
    return out;
}
