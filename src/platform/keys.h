// The machine's keyboard: scan codes of the keys the game and the hosts use, and the key buffer
// both hosts fill. The numeric keypad, space, ESC, return, backspace, letters and digits carry
// the machine's own scan codes; the cursor keys stand in for the keypad on keyboards without one.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "platform/machine.h"

namespace scan {
inline constexpr std::uint8_t kEsc = 0x00;
inline constexpr std::uint8_t kBackspace = 0x0E;
inline constexpr std::uint8_t kTab = 0x0F;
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

// The key press of a numeric keypad digit (0-9): its scan code and the digit it types.
KeyPress keypadKey(int digit);
// Cursor keys as the keypad keys they stand in for (left 4, right 6, up 5, down 0); they type
// no character.
KeyPress cursorLeftKey();
KeyPress cursorRightKey();
KeyPress cursorUpKey();
KeyPress cursorDownKey();
// The key that types a printable ASCII character on the machine's keyboard (letters of either
// case share one key; shifted symbols share their key), or nothing for a character no key types.
std::optional<KeyPress> keyForCharacter(char c);
KeyPress escKey();        // char 0x1B
KeyPress returnKey();     // char 0x0D
KeyPress backspaceKey();  // char 0x08
KeyPress tabKey();        // char 0x09
KeyPress spaceKey();      // char 0x20

// The buffer of key presses not yet read, oldest first.
class KeyBuffer {
public:
    void push(KeyPress key) { keys_.push_back(key); }
    bool empty() const { return keys_.empty(); }
    KeyPress pop() {
        KeyPress key = keys_.front();
        keys_.pop_front();
        return key;
    }
    void clear() { keys_.clear(); }

private:
    std::deque<KeyPress> keys_;
};
