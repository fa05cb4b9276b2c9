// A pad's buttons as the machine's keys, the same for every host, and the name entry from a pad.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kit/keyboard.h"
#include "platform/kit/pad.h"

namespace {

TEST(PadButtons, GiveThePlayingKeysAndTheAnswers) {
    struct Case {
        PadButton button;
        std::uint8_t scanCode, charCode;
        bool repeats;
    } cases[] = {
        {PadButton::Left, scan::kPad4, 0, true},
        {PadButton::Right, scan::kPad6, 0, true},
        {PadButton::Down, scan::kPad0, 0, true},
        {PadButton::Up, scan::kPad5, 0, false},       // turn
        {PadButton::A, scan::kPad5, 'y', false},      // turn; Y at the questions
        {PadButton::B, scan::kPad2, 'n', false},      // drop; N at the questions
        {PadButton::Start, scan::kEsc, 0x1B, false},  // pause
        {PadButton::Back, scan::kReturn, 0x0D, false},  // panic
    };
    for (const Case& c : cases) {
        KeyPress key = machineKeyForPadButton(c.button);
        EXPECT_EQ(key.scanCode, c.scanCode) << static_cast<int>(c.button);
        EXPECT_EQ(key.charCode, c.charCode) << static_cast<int>(c.button);
        EXPECT_EQ(padButtonRepeats(c.button), c.repeats) << static_cast<int>(c.button);
    }
}

// What the game's name entry makes of the characters it reads: space to Z (lower case made
// upper), backspace erases, return ends.
std::string typeName(const std::vector<PadButton>& buttons, bool* ended) {
    PadNamePicker picker;
    std::string name;
    *ended = false;
    for (PadButton button : buttons) {
        for (KeyPress key : picker.press(button)) {
            if (key.charCode >= 0x20 && key.charCode <= 0x5A && name.size() < 12) name += static_cast<char>(key.charCode);
            if (key.charCode == 8 && !name.empty()) name.pop_back();
            if (key.charCode == 13) *ended = true;
        }
    }
    return name;
}

TEST(PadNamePicker, TheNameEntryStepsThroughTheAcceptedCharacters) {
    const auto up = PadButton::Up;
    const auto down = PadButton::Down;
    const auto take = PadButton::A;
    const auto erase = PadButton::B;
    const auto end = PadButton::Start;
    struct Case {
        std::vector<PadButton> buttons;
        std::string name;
        bool ended;
    } cases[] = {
        {{up, take, end}, "A", true},                         // the first press shows A
        {{up, up, up, take, end}, "C", true},
        {{up, take, up, up, take, end}, "AB", true},          // a new place starts at the last
        {{up, down, down, take, end}, "?", true},             // below A: @ then ?
        {{down, down, down, down, down, down, take}, "<", false},  // A, then @ ? > = <
        {{up, up, erase, end}, "", true},                     // B drops the one being picked
        {{up, take, up, take, erase, end}, "A", true},        // B erases the last one taken
        {{up, take, end, up}, "AA", true},
    };
    for (const Case& c : cases) {
        bool ended = false;
        std::string name = typeName(c.buttons, &ended);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(ended, c.ended);
    }
    // Stepping below space wraps to Z, and above Z to space.
    bool ended = false;
    std::vector<PadButton> wrap{up};
    for (int i = 0; i < 'A' - ' ' + 1; ++i) wrap.push_back(down);
    wrap.push_back(take);
    EXPECT_EQ(typeName(wrap, &ended), "Z");
    std::vector<PadButton> around{up};
    for (int i = 0; i < 'Z' - 'A' + 1; ++i) around.push_back(up);
    around.push_back(take);
    EXPECT_EQ(typeName(around, &ended), " ");
}

// Outside a name, and after a reset, the picker starts again from A with nothing being picked.
TEST(PadNamePicker, ResetStartsAgainFromA) {
    PadNamePicker picker;
    picker.press(PadButton::Up);
    picker.press(PadButton::Up);
    picker.reset();
    std::vector<KeyPress> presses = picker.press(PadButton::Up);
    ASSERT_EQ(presses.size(), 1u);  // no backspace: nothing was being picked
    EXPECT_EQ(presses[0].charCode, 'A');
    EXPECT_TRUE(picker.press(PadButton::Left).empty());
    EXPECT_TRUE(picker.press(PadButton::Back).empty());
}

}  // namespace
