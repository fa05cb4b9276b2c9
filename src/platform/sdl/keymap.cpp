// The window's keys as the machine's keys: the playing keys by their place, the typing keys by
// the character the player's layout types.
#include "platform/sdl/keymap.h"

#include "platform/kit/keyboard.h"

namespace {

// SDL's key codes name the character a key types without Shift. With Shift the symbols follow
// the pairs of the US layout (SDL says nothing of the layout's own shifted symbols); letters
// take their case from Shift and Caps Lock on every layout.
struct ShiftedSymbol {
    char plain;
    char shifted;
};

constexpr ShiftedSymbol kShiftedSymbols[] = {
    {'1', '!'}, {'2', '@'}, {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '^'}, {'7', '&'},
    {'8', '*'}, {'9', '('}, {'0', ')'}, {'-', '_'}, {'=', '+'}, {'[', '{'}, {']', '}'},
    {'\\', '|'}, {';', ':'}, {'\'', '"'}, {'`', '~'}, {',', '<'}, {'.', '>'}, {'/', '?'},
};

std::optional<KeyPress> placeBoundKey(SDL_Scancode scancode) {
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
        return keypadKey(1 + (scancode - SDL_SCANCODE_KP_1));
    }
    switch (scancode) {
    case SDL_SCANCODE_KP_0: return keypadKey(0);
    case SDL_SCANCODE_KP_ENTER:
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_RETURN2: return returnKey();
    case SDL_SCANCODE_LEFT: return cursorLeftKey();
    case SDL_SCANCODE_RIGHT: return cursorRightKey();
    case SDL_SCANCODE_UP: return cursorUpKey();
    case SDL_SCANCODE_DOWN: return cursorDownKey();
    case SDL_SCANCODE_SPACE: return spaceKey();
    case SDL_SCANCODE_ESCAPE: return escKey();
    case SDL_SCANCODE_BACKSPACE: return backspaceKey();
    case SDL_SCANCODE_TAB: return tabKey();
    // The keypad's signs type what the main keys for them type, whatever the layout.
    case SDL_SCANCODE_KP_PERIOD: return keyForCharacter('.');
    case SDL_SCANCODE_KP_COMMA: return keyForCharacter(',');
    case SDL_SCANCODE_KP_PLUS: return keyForCharacter('+');
    case SDL_SCANCODE_KP_MINUS: return keyForCharacter('-');
    case SDL_SCANCODE_KP_MULTIPLY: return keyForCharacter('*');
    case SDL_SCANCODE_KP_DIVIDE: return keyForCharacter('/');
    case SDL_SCANCODE_KP_EQUALS: return keyForCharacter('=');
    default: return std::nullopt;
    }
}

}  // namespace

std::optional<KeyPress> machineKeyFor(SDL_Scancode scancode, SDL_Keycode keycode,
                                      std::uint16_t modifiers) {
    if (std::optional<KeyPress> key = placeBoundKey(scancode)) return key;
    // A key whose character the machine's keyboard has no key for (é, ß, ü, ...) gives nothing.
    if (keycode <= 0x20 || keycode >= 0x7F) return std::nullopt;
    const char plain = static_cast<char>(keycode);
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    if (plain >= 'a' && plain <= 'z') {
        // Caps Lock with Shift types lower case again, as on any keyboard.
        const bool capsLock = (modifiers & KMOD_CAPS) != 0;
        return keyForCharacter(shift != capsLock ? static_cast<char>(plain - 'a' + 'A') : plain);
    }
    if (shift) {
        for (const ShiftedSymbol& symbol : kShiftedSymbols) {
            if (symbol.plain == plain) return keyForCharacter(symbol.shifted);
        }
    }
    return keyForCharacter(plain);
}
