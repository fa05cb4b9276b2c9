// The machine's keyboard: scan codes of the JIS layout and the key behind each character.
#include <gtest/gtest.h>

#include <vector>

#include "platform/kit/keybuffer.h"
#include "platform/kit/keyboard.h"

namespace {

TEST(Keys, CharactersTypeOnTheirJisKeys) {
    struct Case {
        char character;
        std::uint8_t scanCode;
    } cases[] = {
        {'1', 0x01}, {'9', 0x09}, {'0', 0x0A}, {'-', 0x0B}, {'^', 0x0C}, {'\\', 0x0D},
        {'q', 0x10}, {'Q', 0x10}, {'P', 0x19}, {'@', 0x1A}, {'[', 0x1B},
        {'a', 0x1D}, {'L', 0x25}, {';', 0x26}, {':', 0x27}, {']', 0x28},
        {'z', 0x29}, {'M', 0x2F}, {',', 0x30}, {'.', 0x31}, {'/', 0x32}, {'_', 0x33},
        {' ', 0x34}, {'w', 0x11}, {'y', 0x15}, {'n', 0x2E},
        // Shifted symbols share the key of the symbol below them.
        {'!', 0x01}, {'"', 0x02}, {'#', 0x03}, {'&', 0x06}, {'\'', 0x07}, {')', 0x09},
        {'=', 0x0B}, {'~', 0x0C}, {'|', 0x0D}, {'`', 0x1A}, {'{', 0x1B}, {'+', 0x26},
        {'*', 0x27}, {'}', 0x28}, {'<', 0x30}, {'>', 0x31}, {'?', 0x32},
    };
    for (const Case& c : cases) {
        std::optional<KeyPress> key = keyForCharacter(c.character);
        ASSERT_TRUE(key.has_value()) << c.character;
        EXPECT_EQ(key->scanCode, c.scanCode) << c.character;
        EXPECT_EQ(key->charCode, static_cast<std::uint8_t>(c.character)) << c.character;
    }
}

TEST(Keys, EveryPrintableCharacterHasAKeyAndNothingElseHas) {
    for (int c = 0x20; c <= 0x7E; ++c) {
        EXPECT_TRUE(keyForCharacter(static_cast<char>(c)).has_value()) << c;
    }
    for (int c : {0x00, 0x09, 0x0A, 0x0D, 0x1B, 0x1F, 0x7F, 0x80, 0x82, 0xB1, 0xFF}) {
        EXPECT_FALSE(keyForCharacter(static_cast<char>(c)).has_value()) << c;
    }
}

TEST(Keys, KeypadDigitsAndCursorKeys) {
    const std::uint8_t scanCodes[10] = {0x4E, 0x4A, 0x4B, 0x4C, 0x46, 0x47, 0x48, 0x42, 0x43, 0x44};
    for (int digit = 0; digit <= 9; ++digit) {
        KeyPress key = keypadKey(digit);
        EXPECT_EQ(key.scanCode, scanCodes[digit]) << digit;
        EXPECT_EQ(key.charCode, '0' + digit) << digit;
    }
    // The cursor keys stand in for the keypad keys of play and type nothing.
    struct Case {
        KeyPress key;
        std::uint8_t scanCode;
    } cursors[] = {{cursorLeftKey(), scan::kPad4}, {cursorRightKey(), scan::kPad6},
                   {cursorUpKey(), scan::kPad5}, {cursorDownKey(), scan::kPad0}};
    for (const Case& c : cursors) {
        EXPECT_EQ(c.key.scanCode, c.scanCode);
        EXPECT_EQ(c.key.charCode, 0);
    }
}

// The legend's digits on the top row play as the keypad's, except while a name is typed.
TEST(Keys, TopRowDigitsPlayAsTheKeypadsOutsideTheNameEntry) {
    struct Case {
        char typed;
        KeyPress playing;
    } cases[] = {{'4', keypadKey(4)}, {'6', keypadKey(6)}, {'5', keypadKey(5)},
                 {'0', keypadKey(0)}, {'2', keypadKey(2)}};
    for (const Case& c : cases) {
        const KeyPress topRow = *keyForCharacter(c.typed);
        const KeyPress played = keyForGame(topRow, false);
        EXPECT_EQ(played.scanCode, c.playing.scanCode) << c.typed;
        EXPECT_EQ(played.charCode, c.typed) << c.typed;
        const KeyPress typed = keyForGame(topRow, true);
        EXPECT_EQ(typed.scanCode, topRow.scanCode) << c.typed;
        EXPECT_EQ(typed.charCode, c.typed) << c.typed;
    }
    // Digits the legend does not name, the shifted signs on the same keys, and other keys are
    // given as they are.
    for (const char other : {'1', '3', '7', '8', '9', '$', '&', '%', '"', 'a', ' '}) {
        const KeyPress key = *keyForCharacter(other);
        const KeyPress played = keyForGame(key, false);
        EXPECT_EQ(played.scanCode, key.scanCode) << other;
        EXPECT_EQ(played.charCode, key.charCode) << other;
    }
    const KeyPress cursor = keyForGame(cursorLeftKey(), true);
    EXPECT_EQ(cursor.scanCode, scan::kPad4);
}

TEST(Keys, NamedKeys) {
    struct Case {
        KeyPress key;
        std::uint8_t scanCode, charCode;
    } cases[] = {{escKey(), 0x00, 0x1B},       {returnKey(), 0x1C, 0x0D}, {backspaceKey(), 0x0E, 0x08},
                 {tabKey(), 0x0F, 0x09},       {spaceKey(), 0x34, 0x20}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.key.scanCode, c.scanCode);
        EXPECT_EQ(c.key.charCode, c.charCode);
    }
}

// The buffer holds sixteen presses, oldest first; a seventeenth is lost, and once presses have
// been read the room they leave is used again, in order.
TEST(KeyBuffer, HoldsSixteenInOrderAndDropsTheRest) {
    KeyBuffer buffer;
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(buffer.push(KeyPress{static_cast<std::uint8_t>(i), 0}), i < 16) << i;
    }
    EXPECT_TRUE(buffer.full());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(buffer.pop().scanCode, i);
    for (int i = 100; i < 120; ++i) buffer.push(KeyPress{static_cast<std::uint8_t>(i), 0});
    std::vector<int> left;
    while (!buffer.empty()) left.push_back(buffer.pop().scanCode);
    std::vector<int> expected = {10, 11, 12, 13, 14, 15};
    for (int i = 100; i < 110; ++i) expected.push_back(i);
    EXPECT_EQ(left, expected);
    buffer.push(KeyPress{1, 0});
    buffer.clear();
    EXPECT_TRUE(buffer.empty());
}

}  // namespace
