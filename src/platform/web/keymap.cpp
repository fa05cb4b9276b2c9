// The page's keys as the machine's keys.
#include "platform/web/keymap.h"

#include <cstring>

#include "platform/kit/keyboard.h"

namespace {

struct PlaceBound {
    const char* code;
    KeyPress (*key)();
};

KeyPress keypad0() { return keypadKey(0); }

constexpr PlaceBound kPlaceBound[] = {
    {"Numpad0", keypad0},        {"NumpadEnter", returnKey},   {"Enter", returnKey},
    {"ArrowLeft", cursorLeftKey}, {"ArrowRight", cursorRightKey}, {"ArrowUp", cursorUpKey},
    {"ArrowDown", cursorDownKey}, {"Space", spaceKey},          {"Escape", escKey},
    {"Backspace", backspaceKey},  {"Tab", tabKey},
};

// The keypad's signs type what the main keys for them type, whatever the layout.
struct KeypadSign {
    const char* code;
    char typed;
};

constexpr KeypadSign kKeypadSigns[] = {
    {"NumpadDecimal", '.'}, {"NumpadComma", ','},    {"NumpadAdd", '+'}, {"NumpadSubtract", '-'},
    {"NumpadMultiply", '*'}, {"NumpadDivide", '/'}, {"NumpadEqual", '='},
};

}  // namespace

std::optional<KeyPress> machineKeyForEvent(const std::string& code, const std::string& key) {
    // Numpad1 ... Numpad9.
    if (code.size() == 7 && code.compare(0, 6, "Numpad") == 0 && code[6] >= '1' && code[6] <= '9') {
        return keypadKey(code[6] - '0');
    }
    for (const PlaceBound& place : kPlaceBound) {
        if (code == place.code) return place.key();
    }
    for (const KeypadSign& sign : kKeypadSigns) {
        if (code == sign.code) return keyForCharacter(sign.typed);
    }
    // A key whose character the machine's keyboard has no key for gives nothing; so do the
    // named keys ("F5", "Shift", "Dead").
    if (key.size() != 1) return std::nullopt;
    return keyForCharacter(key[0]);
}
