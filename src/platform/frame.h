// What the player sees, as one picture: the PlaneScreen through the palette (black while hidden)
// with the TextScreen drawn in front in Unifont's 8 x 16 and 16 x 16 glyphs. Both hosts show
// exactly this picture, so a window screenshot and a headless shot look the same.
#pragma once

#include <cstdint>
#include <string>

#include "platform/planescreen.h"

// 640 x 400 pixels, 0xRRGGBB each, row by row.
struct Frame {
    std::uint32_t pixels[kScreenWidth * kScreenHeight];
};

// Chooses the Unifont hex file ("CODEPOINT:HEX" lines) the glyphs come from; the next frame reads
// it. Without a call the file at MERIDOKA_UNIFONT_PATH is used. A file that cannot be read gives
// a hollow box for every character.
void useGlyphFile(const std::string& path);

// Composes the frame from gPlaneScreen and gTextScreen. blinkPhaseOn: whether blinking text is
// shown at this moment (the headless host passes true).
void composeFrame(Frame& frame, bool blinkPhaseOn = true);

// Writes a frame as a 640 x 400 RGB PNG. Returns false (and leaves no partial file behind)
// when the file cannot be written.
bool writeFramePng(const Frame& frame, const std::string& path);

// Shift-JIS to UTF-8 (CP932), for the terminal and for text dumps. Bytes that do not convert
// become "?".
std::string shiftJisToUtf8(const char* bytes, std::size_t length);
// One Shift-JIS character (single byte, or lead << 8 | trail) to its Unicode code point, or 0.
std::uint32_t shiftJisToCodePoint(std::uint16_t code);

// The TextScreen's 25 rows as UTF-8 lines (each ended by "\n"), trailing blanks removed.
std::string textScreenAsUtf8();
