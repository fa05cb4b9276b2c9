// The machine's keyboard as the game reads it: the scan codes of the keys the game tests for.
// Each is the machine's own scan code of that key.
#pragma once

#include <cstdint>

namespace scan {
inline constexpr std::uint8_t kEsc = 0x00;
inline constexpr std::uint8_t kQ = 0x10;
inline constexpr std::uint8_t kReturn = 0x1C;
inline constexpr std::uint8_t kSpace = 0x34;
inline constexpr std::uint8_t kPad4 = 0x46;
inline constexpr std::uint8_t kPad5 = 0x47;
inline constexpr std::uint8_t kPad6 = 0x48;
inline constexpr std::uint8_t kPad2 = 0x4B;
inline constexpr std::uint8_t kPad0 = 0x4E;
// No key the game knows: the scan code of a press without a machine key of its own (the end of
// a script or of input, a key the machine does not have).
inline constexpr std::uint8_t kNone = 0xFF;
}  // namespace scan
