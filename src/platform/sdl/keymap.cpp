// The window's keys as the machine's keys. Keys are taken by their physical place (SDL
// scancodes), so Num Lock and the desktop's layout do not change what the game sees: the keypad
// is always the keypad, and the other keys type what they type on a US layout.
#include "platform/sdl/sdl_host.h"

namespace {

struct TypingKey {
    SDL_Scancode scancode;
    char plain;
    char shifted;
};

constexpr TypingKey kTypingKeys[] = {
    {SDL_SCANCODE_1, '1', '!'},         {SDL_SCANCODE_2, '2', '@'},
    {SDL_SCANCODE_3, '3', '#'},         {SDL_SCANCODE_4, '4', '$'},
    {SDL_SCANCODE_5, '5', '%'},         {SDL_SCANCODE_6, '6', '^'},
    {SDL_SCANCODE_7, '7', '&'},         {SDL_SCANCODE_8, '8', '*'},
    {SDL_SCANCODE_9, '9', '('},         {SDL_SCANCODE_0, '0', ')'},
    {SDL_SCANCODE_MINUS, '-', '_'},     {SDL_SCANCODE_EQUALS, '=', '+'},
    {SDL_SCANCODE_LEFTBRACKET, '[', '{'}, {SDL_SCANCODE_RIGHTBRACKET, ']', '}'},
    {SDL_SCANCODE_BACKSLASH, '\\', '|'}, {SDL_SCANCODE_SEMICOLON, ';', ':'},
    {SDL_SCANCODE_APOSTROPHE, '\'', '"'}, {SDL_SCANCODE_GRAVE, '`', '~'},
    {SDL_SCANCODE_COMMA, ',', '<'},     {SDL_SCANCODE_PERIOD, '.', '>'},
    {SDL_SCANCODE_SLASH, '/', '?'},
    // The keypad's signs type what the main keys for them type.
    {SDL_SCANCODE_KP_PERIOD, '.', '.'}, {SDL_SCANCODE_KP_COMMA, ',', ','},
    {SDL_SCANCODE_KP_PLUS, '+', '+'},   {SDL_SCANCODE_KP_MINUS, '-', '-'},
    {SDL_SCANCODE_KP_MULTIPLY, '*', '*'}, {SDL_SCANCODE_KP_DIVIDE, '/', '/'},
    {SDL_SCANCODE_KP_EQUALS, '=', '='},
};

}  // namespace

std::optional<KeyPress> machineKeyFor(SDL_Scancode scancode, std::uint16_t modifiers) {
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    const bool capsLock = (modifiers & KMOD_CAPS) != 0;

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
    default: break;
    }
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        // Caps Lock with Shift types lower case again, as on any keyboard.
        const char base = (shift != capsLock) ? 'A' : 'a';
        return keyForCharacter(static_cast<char>(base + (scancode - SDL_SCANCODE_A)));
    }
    for (const TypingKey& key : kTypingKeys) {
        if (key.scancode == scancode) return keyForCharacter(shift ? key.shifted : key.plain);
    }
    return std::nullopt;
}
