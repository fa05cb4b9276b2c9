// The window's keys on real layouts: the scancode and key code pairs that French (AZERTY) and
// German (QWERTZ) keyboards send, as SDL reports them, turned into the machine's keys.
#include <gtest/gtest.h>

#include "platform/kit/keyboard.h"
#include "platform/sdl/keymap.h"

namespace {

struct Press {
    SDL_Scancode scancode;  // the key's place (where a US keyboard has that letter)
    SDL_Keycode keycode;    // what the layout types there
    std::uint16_t modifiers;
};

KeyPress machineKey(Press press) {
    std::optional<KeyPress> key = machineKeyFor(press.scancode, press.keycode, press.modifiers);
    EXPECT_TRUE(key.has_value()) << press.scancode;
    return key.value_or(KeyPress{0xFF, 0});
}

TEST(Keymap, OnAzertyTheKeyThatTypesAQuitsNeverAndTheKeyThatTypesQDoes) {
    // On a French keyboard "a" sits where US has Q, and "q" where US has A.
    KeyPress a = machineKey({SDL_SCANCODE_Q, SDLK_a, KMOD_NONE});
    EXPECT_NE(a.scanCode, scan::kQ);
    EXPECT_EQ(a.scanCode, keyForCharacter('a')->scanCode);
    EXPECT_EQ(a.charCode, 'a');
    KeyPress q = machineKey({SDL_SCANCODE_A, SDLK_q, KMOD_NONE});
    EXPECT_EQ(q.scanCode, scan::kQ);
    EXPECT_EQ(q.charCode, 'q');
}

TEST(Keymap, CharacterKeysGiveWhatTheLayoutTypes) {
    struct Case {
        const char* layout;
        Press press;
        char typed;
    } cases[] = {
        // French: A/Q and Z/W trade places, M sits right of L, the comma where US has M.
        {"AZERTY", {SDL_SCANCODE_Q, SDLK_a, KMOD_LSHIFT}, 'A'},
        {"AZERTY", {SDL_SCANCODE_W, SDLK_z, KMOD_NONE}, 'z'},
        {"AZERTY", {SDL_SCANCODE_Z, SDLK_w, KMOD_NONE}, 'w'},
        {"AZERTY", {SDL_SCANCODE_SEMICOLON, SDLK_m, KMOD_NONE}, 'm'},
        {"AZERTY", {SDL_SCANCODE_M, SDLK_COMMA, KMOD_NONE}, ','},
        {"AZERTY", {SDL_SCANCODE_COMMA, SDLK_SEMICOLON, KMOD_NONE}, ';'},
        {"AZERTY", {SDL_SCANCODE_PERIOD, SDLK_COLON, KMOD_NONE}, ':'},
        {"AZERTY", {SDL_SCANCODE_SLASH, SDLK_EXCLAIM, KMOD_NONE}, '!'},
        {"AZERTY", {SDL_SCANCODE_MINUS, SDLK_RIGHTPAREN, KMOD_NONE}, ')'},
        // SDL reports the digit row of a French keyboard as the digits.
        {"AZERTY", {SDL_SCANCODE_1, SDLK_1, KMOD_NONE}, '1'},
        {"AZERTY", {SDL_SCANCODE_Y, SDLK_y, KMOD_NONE}, 'y'},
        {"AZERTY", {SDL_SCANCODE_N, SDLK_n, KMOD_CAPS}, 'N'},
        // German: Y and Z trade places; the minus is where US has the slash.
        {"QWERTZ", {SDL_SCANCODE_Z, SDLK_y, KMOD_NONE}, 'y'},
        {"QWERTZ", {SDL_SCANCODE_Y, SDLK_z, KMOD_NONE}, 'z'},
        {"QWERTZ", {SDL_SCANCODE_Z, SDLK_y, KMOD_RSHIFT}, 'Y'},
        {"QWERTZ", {SDL_SCANCODE_Z, SDLK_y, KMOD_SHIFT | KMOD_CAPS}, 'y'},
        {"QWERTZ", {SDL_SCANCODE_SLASH, SDLK_MINUS, KMOD_NONE}, '-'},
        {"QWERTZ", {SDL_SCANCODE_RIGHTBRACKET, SDLK_PLUS, KMOD_NONE}, '+'},
        {"QWERTZ", {SDL_SCANCODE_BACKSLASH, SDLK_HASH, KMOD_NONE}, '#'},
        {"QWERTZ", {SDL_SCANCODE_NONUSBACKSLASH, SDLK_LESS, KMOD_NONE}, '<'},
        {"QWERTZ", {SDL_SCANCODE_W, SDLK_w, KMOD_NONE}, 'w'},
        {"QWERTZ", {SDL_SCANCODE_2, SDLK_2, KMOD_NONE}, '2'},
        // US, the symbols with Shift.
        {"US", {SDL_SCANCODE_1, SDLK_1, KMOD_LSHIFT}, '!'},
        {"US", {SDL_SCANCODE_SLASH, SDLK_SLASH, KMOD_LSHIFT}, '?'},
        {"US", {SDL_SCANCODE_Q, SDLK_q, KMOD_NONE}, 'q'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " types " + c.typed);
        KeyPress key = machineKey(c.press);
        EXPECT_EQ(key.charCode, static_cast<std::uint8_t>(c.typed));
        // The machine's scan code is that of the key typing the character on its own keyboard.
        EXPECT_EQ(key.scanCode, keyForCharacter(c.typed)->scanCode);
    }
}

TEST(Keymap, LettersOfEveryLayoutNeverReachTheQuitKeyUnlessTheyTypeQ) {
    // Whatever place a layout puts a letter on, only "q" gives the quit key's scan code.
    for (int place = SDL_SCANCODE_A; place <= SDL_SCANCODE_Z; ++place) {
        for (SDL_Keycode letter = SDLK_a; letter <= SDLK_z; ++letter) {
            std::optional<KeyPress> key =
                machineKeyFor(static_cast<SDL_Scancode>(place), letter, KMOD_NONE);
            ASSERT_TRUE(key.has_value());
            EXPECT_EQ(key->scanCode == scan::kQ, letter == SDLK_q) << place << " " << letter;
        }
    }
}

TEST(Keymap, PlayingKeysStayOnTheirPlaceWhateverTheLayoutOrNumLock) {
    struct Case {
        SDL_Scancode scancode;
        SDL_Keycode keycode;  // what a layout or Num Lock off may report for the key
        KeyPress expected;
    } cases[] = {
        {SDL_SCANCODE_KP_4, SDLK_LEFT, keypadKey(4)},   {SDL_SCANCODE_KP_5, SDLK_UNKNOWN, keypadKey(5)},
        {SDL_SCANCODE_KP_0, SDLK_INSERT, keypadKey(0)}, {SDL_SCANCODE_KP_2, SDLK_DOWN, keypadKey(2)},
        {SDL_SCANCODE_LEFT, SDLK_LEFT, cursorLeftKey()}, {SDL_SCANCODE_UP, SDLK_UP, cursorUpKey()},
        {SDL_SCANCODE_SPACE, SDLK_SPACE, spaceKey()},    {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, escKey()},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, returnKey()}, {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, returnKey()},
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, backspaceKey()}, {SDL_SCANCODE_TAB, SDLK_TAB, tabKey()},
    };
    for (const Case& c : cases) {
        for (std::uint16_t modifiers : {std::uint16_t{KMOD_NONE}, std::uint16_t{KMOD_NUM}, std::uint16_t{KMOD_SHIFT}}) {
            KeyPress key = machineKey({c.scancode, c.keycode, modifiers});
            EXPECT_EQ(key.scanCode, c.expected.scanCode) << c.scancode;
            EXPECT_EQ(key.charCode, c.expected.charCode) << c.scancode;
        }
    }
}

TEST(Keymap, CharactersTheMachineHasNoKeyForGiveNothing) {
    // é and ù on French keyboards, ß, ö and ü on German ones, and keys that type nothing.
    for (SDL_Keycode keycode : {SDL_Keycode{0xE9}, SDL_Keycode{0xF9}, SDL_Keycode{0xDF}, SDL_Keycode{0xF6},
                                SDL_Keycode{0xFC}, SDL_Keycode{SDLK_LCTRL}, SDL_Keycode{SDLK_F1}, SDL_Keycode{SDLK_UNKNOWN}}) {
        EXPECT_FALSE(machineKeyFor(SDL_SCANCODE_APOSTROPHE, keycode, KMOD_NONE).has_value()) << keycode;
    }
}

}  // namespace
