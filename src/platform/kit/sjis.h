// Shift-JIS (CP932) to Unicode through iconv: for the terminal, for text dumps and for finding
// the glyph of a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/kit/kit.h"

// Shift-JIS to UTF-8. Bytes that do not convert become "?".
std::string shiftJisToUtf8(const char* bytes, std::size_t length);
// One Shift-JIS character (single byte, or lead << 8 | trail) to its Unicode code point, or 0.
std::uint32_t shiftJisToCodePoint(std::uint16_t code);

// The TextScreen's 25 rows as UTF-8 lines (each ended by "\n"), trailing blanks removed.
std::string textScreenAsUtf8();
