// The machine's keys as the hosts make them: the press of each key on the machine's JIS layout,
// with its scan code and the character it types. Both hosts turn their own key events (window
// keys, terminal bytes, script tokens) into these presses; the cursor keys stand in for the
// keypad on keyboards without one.
#pragma once

#include <optional>

#include "machine/keys.h"
#include "platform/kit/kit.h"
#include "machine/machine.h"

// Scan codes of keys the hosts make but the game never tests for.
namespace scan {
inline constexpr std::uint8_t kBackspace = 0x0E;
inline constexpr std::uint8_t kTab = 0x0F;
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

// The key the game is given for a press, as every host gives it: the game screen's legend names
// the keypad's digits, so outside the name entry the top row's 4, 6, 5, 0 and 2 play as the
// keypad's (for keyboards without one); in the name entry (keyboardNameEntry) they stay the
// digit keys they are. Every other press is given as it is.
KeyPress keyForGame(KeyPress press, bool nameEntry);
