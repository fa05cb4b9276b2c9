// The PatternBank (the twelve 16 x 16 cell patterns) and the FontBank (wide and narrow glyphs).
#pragma once

#include <cstdint>

inline constexpr int kPatternCount = 12;
inline constexpr int kPatternBytes = 96;     // green 32, red 32, blue 32
inline constexpr int kWideGlyphBytes = 32;
inline constexpr int kNarrowGlyphBytes = 16;

// Cell patterns with fixed roles.
inline constexpr std::uint8_t kPatternEmpty = 0;
inline constexpr std::uint8_t kPatternSpecial = 8;
inline constexpr std::uint8_t kPatternWall = 9;
inline constexpr std::uint8_t kPatternFrame = 10;
inline constexpr std::uint8_t kPatternClearing = 11;

struct PatternBank {
    std::uint8_t* bytes;   // kPatternCount x 96 (allocated by the loader)
};
struct FontBank {
    std::uint8_t* wide;    // 256 x 32
    std::uint8_t* narrow;  // 256 x 16
};

extern PatternBank gPatterns;
extern FontBank gFont;

int loadCharacterFile();   // gConfig.CHRNAME; 0 filled, 1 failed (message printed)
int loadFontFile();        // gConfig.FONTNAME; 0 filled, 1 failed (message printed)
// Derives the narrow glyph row from a wide one: the odd pixel columns 1, 3, ..., 15.
std::uint8_t narrowRowFromWide(std::uint8_t left, std::uint8_t right);
void freePatternBank();
void freeFontBank();
