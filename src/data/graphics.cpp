// The character file loader (twelve 16 x 16 cell patterns written as colour digits) and the font
// file loader (256 wide glyphs, from which the narrow glyphs are derived).
#include "data/graphics.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "config/config.h"
#include "config/datafile.h"
#include "machine/machine.h"

PatternBank gPatterns{};
FontBank gFont{};

namespace {

constexpr int kLineSize = 80;  // lines of up to 79 characters, as in the configuration file
constexpr int kFontHeaderBytes = 32;

int refuseCharacterFile(std::FILE* stream) {
    consolePrint("/ illigal character file\n");
    closeDataFile(stream);
    freePatternBank();
    return 1;
}

// One pixel row of sixteen colour digits into the pattern's three planes. Only the three low
// bits of a digit count, so "8" reads as "0" and "9" as "1", as the file format has always had it.
// A row of fewer than sixteen pixels would leave part of the cell undefined: refused.
bool storePixelRow(const char* line, std::uint8_t* pattern, int row) {
    if (std::strlen(line) < 16) return false;
    for (int half = 0; half < 2; ++half) {
        std::uint8_t green = 0, red = 0, blue = 0;
        for (int i = 0; i < 8; ++i) {
            const unsigned value = static_cast<unsigned>(static_cast<unsigned char>(line[half * 8 + i]) - 0x30u);
            green = static_cast<std::uint8_t>((green << 1) | ((value >> 2) & 1u));
            red = static_cast<std::uint8_t>((red << 1) | ((value >> 1) & 1u));
            blue = static_cast<std::uint8_t>((blue << 1) | (value & 1u));
        }
        pattern[2 * row + half] = green;
        pattern[32 + 2 * row + half] = red;
        pattern[64 + 2 * row + half] = blue;
    }
    return true;
}

}  // namespace

int loadCharacterFile() {
    std::FILE* stream = openDataFileReporting(gConfig.CHRNAME, "r", "/ can't open\n");
    if (stream == nullptr) return 1;
    freePatternBank();
    gPatterns.bytes = new (std::nothrow) std::uint8_t[kPatternCount * kPatternBytes];
    if (gPatterns.bytes == nullptr) {
        consolePrint("/ memory over flow!\n");
        closeDataFile(stream);
        return 1;
    }
    char line[kLineSize];
    for (int k = 0; k < kPatternCount; ++k) {
        if (!readDataLine(stream, line, kLineSize)) return refuseCharacterFile(stream);
        cleanConfigLine(line);
        if (line[0] != ';') return refuseCharacterFile(stream);
        for (int r = 0; r < 16; ++r) {
            if (!readDataLine(stream, line, kLineSize)) return refuseCharacterFile(stream);
            cleanConfigLine(line);
            if (!storePixelRow(line, gPatterns.bytes + k * kPatternBytes, r)) return refuseCharacterFile(stream);
        }
    }
    consolePrint("\n");
    closeDataFile(stream);
    return 0;
}

std::uint8_t narrowRowFromWide(std::uint8_t left, std::uint8_t right) {
    std::uint8_t narrow = 0;
    for (int j = 0; j < 4; ++j) {
        // Narrow pixel j is wide pixel 2j + 1: bit 6 - 2j of its byte.
        narrow = static_cast<std::uint8_t>(narrow | (((left >> (6 - 2 * j)) & 1u) << (7 - j)));
        narrow = static_cast<std::uint8_t>(narrow | (((right >> (6 - 2 * j)) & 1u) << (3 - j)));
    }
    return narrow;
}

int loadFontFile() {
    std::FILE* stream = openDataFileReporting(gConfig.FONTNAME, "rb", "/ can't open!\n");
    if (stream == nullptr) return 1;
    freeFontBank();
    gFont.wide = new (std::nothrow) std::uint8_t[256 * kWideGlyphBytes];
    gFont.narrow = gFont.wide == nullptr ? nullptr : new (std::nothrow) std::uint8_t[256 * kNarrowGlyphBytes];
    if (gFont.narrow == nullptr) {
        consolePrint("/ memory over flow!\n");
        freeFontBank();
        closeDataFile(stream);
        return 1;
    }
    // A file cut short leaves the glyphs beyond its end blank rather than undefined.
    std::memset(gFont.wide, 0, 256 * kWideGlyphBytes);
    std::uint8_t header[kFontHeaderBytes];
    if (std::fread(header, 1, sizeof header, stream) == sizeof header) {
        const std::size_t read = std::fread(gFont.wide, 1, 256 * kWideGlyphBytes, stream);
        (void)read;  // a short file leaves the rest blank
    }
    for (int n = 0; n < 256; ++n) {
        for (int r = 0; r < 16; ++r) {
            const std::uint8_t* row = gFont.wide + n * kWideGlyphBytes + 2 * r;
            gFont.narrow[n * kNarrowGlyphBytes + r] = narrowRowFromWide(row[0], row[1]);
        }
    }
    consolePrint("\n");
    closeDataFile(stream);
    return 0;
}

void freePatternBank() {
    delete[] gPatterns.bytes;
    gPatterns.bytes = nullptr;
}

void freeFontBank() {
    delete[] gFont.wide;
    delete[] gFont.narrow;
    gFont.wide = nullptr;
    gFont.narrow = nullptr;
}
