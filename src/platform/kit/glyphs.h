// The character glyphs of the text screen, from a GNU Unifont hex file ("CODEPOINT:HEX" lines,
// 8 x 16 half-width and 16 x 16 full-width glyphs), read at run time and kept per Shift-JIS code.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/kit/kit.h"

inline constexpr int kGlyphHeight = 16;

// One cell's 16 rows of pixels, the leftmost in bit 15; a narrow cell uses bits 15 to 8.
using GlyphRows = std::array<std::uint16_t, kGlyphHeight>;

// Chooses the hex file the glyphs come from; the next lookup reads it. Without a call the file
// at MERIDOKA_UNIFONT_PATH is used. A file that cannot be read gives a hollow box for every
// character.
void useGlyphFile(const std::string& path);

// The rows of a Shift-JIS character (single byte, or lead << 8 | trail) fitted to a cell `wide`
// (16 pixels) or narrow (8): a narrow glyph in a wide cell stands in its middle, a wide glyph in
// a narrow cell keeps its left half, and a character the font lacks is a hollow box.
GlyphRows glyphRows(std::uint16_t code, bool wide);
