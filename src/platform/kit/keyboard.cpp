// The machine's keyboard: which scan code each key has on its JIS layout, and which key types
// each printable character. Both hosts turn their own key events into these presses.
#include "platform/kit/keyboard.h"

#include <array>

namespace {

// For each printable ASCII character (0x20-0x7E), the scan code of the key that types it, or
// scan::kNone. Shifted symbols share the key of their unshifted one on the JIS layout.

constexpr std::array<std::uint8_t, 0x7F> makeCharacterKeys() {
    std::array<std::uint8_t, 0x7F> keys{};
    for (auto& key : keys) key = scan::kNone;
    // The digit row: 1-9 are 0x01-0x09 and 0 is 0x0A; with shift 1-9 type ! " # $ % & ' ( ).
    const char shiftedDigits[] = "!\"#$%&'()";
    for (int digit = 1; digit <= 9; ++digit) {
        keys['0' + digit] = static_cast<std::uint8_t>(digit);
        keys[static_cast<unsigned char>(shiftedDigits[digit - 1])] = static_cast<std::uint8_t>(digit);
    }
    keys['0'] = 0x0A;
    keys['-'] = keys['='] = 0x0B;
    keys['^'] = keys['~'] = 0x0C;
    keys['\\'] = keys['|'] = 0x0D;
    const char topRow[] = "QWERTYUIOP";
    for (int i = 0; i < 10; ++i) keys[static_cast<unsigned char>(topRow[i])] = static_cast<std::uint8_t>(0x10 + i);
    keys['@'] = keys['`'] = 0x1A;
    keys['['] = keys['{'] = 0x1B;
    const char homeRow[] = "ASDFGHJKL";
    for (int i = 0; i < 9; ++i) keys[static_cast<unsigned char>(homeRow[i])] = static_cast<std::uint8_t>(0x1D + i);
    keys[';'] = keys['+'] = 0x26;
    keys[':'] = keys['*'] = 0x27;
    keys[']'] = keys['}'] = 0x28;
    const char bottomRow[] = "ZXCVBNM";
    for (int i = 0; i < 7; ++i) keys[static_cast<unsigned char>(bottomRow[i])] = static_cast<std::uint8_t>(0x29 + i);
    keys[','] = keys['<'] = 0x30;
    keys['.'] = keys['>'] = 0x31;
    keys['/'] = keys['?'] = 0x32;
    keys['_'] = 0x33;
    keys[' '] = scan::kSpace;
    // Letters of either case come from the same key.
    for (char c = 'a'; c <= 'z'; ++c) keys[static_cast<unsigned char>(c)] = keys[static_cast<unsigned char>(c - 'a' + 'A')];
    return keys;
}

constexpr std::array<std::uint8_t, 0x7F> kCharacterKeys = makeCharacterKeys();

// The keypad digits' scan codes, by digit: the keypad is laid out 7 8 9 / 4 5 6 / 1 2 3 / 0.
constexpr std::uint8_t kKeypadScanCodes[10] = {0x4E, 0x4A, 0x4B, 0x4C, 0x46,
                                               0x47, 0x48, 0x42, 0x43, 0x44};

}  // namespace

KeyPress keypadKey(int digit) {
    if (digit < 0 || digit > 9) return KeyPress{scan::kNone, 0};
    return KeyPress{kKeypadScanCodes[digit], static_cast<std::uint8_t>('0' + digit)};
}

KeyPress cursorLeftKey() { return KeyPress{scan::kPad4, 0}; }
KeyPress cursorRightKey() { return KeyPress{scan::kPad6, 0}; }
KeyPress cursorUpKey() { return KeyPress{scan::kPad5, 0}; }
KeyPress cursorDownKey() { return KeyPress{scan::kPad0, 0}; }

std::optional<KeyPress> keyForCharacter(char c) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x20 || code >= 0x7F || kCharacterKeys[code] == scan::kNone) return std::nullopt;
    return KeyPress{kCharacterKeys[code], code};
}

KeyPress escKey() { return KeyPress{scan::kEsc, 0x1B}; }
KeyPress returnKey() { return KeyPress{scan::kReturn, 0x0D}; }
KeyPress backspaceKey() { return KeyPress{scan::kBackspace, 0x08}; }
KeyPress tabKey() { return KeyPress{scan::kTab, 0x09}; }
KeyPress spaceKey() { return KeyPress{scan::kSpace, 0x20}; }

KeyPress keyForGame(KeyPress press, bool nameEntry) {
    if (nameEntry) return press;
    for (const int digit : {4, 6, 5, 0, 2}) {
        const std::optional<KeyPress> topRow = keyForCharacter(static_cast<char>('0' + digit));
        if (press.scanCode == topRow->scanCode && press.charCode == topRow->charCode) {
            return keypadKey(digit);
        }
    }
    return press;
}
