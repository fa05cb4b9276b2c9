// The gamepad as the machine's keys: the buttons' keys, the name entry from a pad, and real
// SDL events from SDL's virtual joystick, plugged in and out while the host listens.
#include <gtest/gtest.h>

#include <string>

#include "platform/kit/keyboard.h"
#include "platform/sdl/gamepad.h"

namespace {

using Clock = Gamepads::Clock;

TEST(Gamepad, ButtonsGiveThePlayingKeysAndTheAnswers) {
    struct Case {
        SDL_GameControllerButton button;
        std::uint8_t scanCode, charCode;
    } cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, scan::kPad4, 0},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, scan::kPad6, 0},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, scan::kPad0, 0},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, scan::kPad5, 0},      // turn
        {SDL_CONTROLLER_BUTTON_A, scan::kPad5, 'y'},          // turn; Y at the questions
        {SDL_CONTROLLER_BUTTON_B, scan::kPad2, 'n'},          // drop; N at the questions
        {SDL_CONTROLLER_BUTTON_START, scan::kEsc, 0x1B},      // pause
        {SDL_CONTROLLER_BUTTON_BACK, scan::kReturn, 0x0D},    // panic
    };
    for (const Case& c : cases) {
        std::optional<KeyPress> key = machineKeyForPadButton(c.button);
        ASSERT_TRUE(key.has_value()) << c.button;
        EXPECT_EQ(key->scanCode, c.scanCode) << c.button;
        EXPECT_EQ(key->charCode, c.charCode) << c.button;
    }
    // Never the quit key: a pad cannot end the game by a slip.
    for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button) {
        std::optional<KeyPress> key = machineKeyForPadButton(static_cast<SDL_GameControllerButton>(button));
        if (key) {
            EXPECT_NE(key->scanCode, scan::kQ) << button;
        }
    }
}

// SDL's virtual joystick, seen through the game controller API as the host sees a real pad.
class VirtualPad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        pads.open();
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "meridoka test pad";
        device = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(device, 0) << SDL_GetError();
        ASSERT_TRUE(SDL_IsGameController(device)) << "SDL made no mapping for the virtual pad";
        joystick = SDL_JoystickOpen(device);
        ASSERT_NE(joystick, nullptr) << SDL_GetError();
        pump();
    }
    void TearDown() override {
        if (joystick != nullptr) SDL_JoystickClose(joystick);
        pads.close();
        SDL_Quit();
    }
    // Lets SDL turn the virtual device's state into events and hands them to the pads.
    std::vector<KeyPress> pump(Clock::time_point now = Clock::now()) {
        SDL_JoystickUpdate();
        SDL_PumpEvents();
        std::vector<KeyPress> presses;
        SDL_Event event;
        while (SDL_PollEvent(&event)) pads.handle(event, now, presses);
        return presses;
    }
    std::vector<KeyPress> button(SDL_GameControllerButton which, bool down) {
        SDL_JoystickSetVirtualButton(joystick, which, down ? 1 : 0);
        return pump();
    }
    std::vector<KeyPress> axis(SDL_GameControllerAxis which, Sint16 value) {
        SDL_JoystickSetVirtualAxis(joystick, which, value);
        return pump();
    }

    Gamepads pads;
    int device = -1;
    SDL_Joystick* joystick = nullptr;
};

TEST_F(VirtualPad, PluggedInItGivesTheKeysAndUnpluggedItIsGone) {
    EXPECT_EQ(pads.count(), 1);
    std::vector<KeyPress> presses = button(SDL_CONTROLLER_BUTTON_B, true);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].scanCode, scan::kPad2);
    EXPECT_TRUE(button(SDL_CONTROLLER_BUTTON_B, false).empty());
    // The stick pushed left, then back to the middle, then right.
    presses = axis(SDL_CONTROLLER_AXIS_LEFTX, -30000);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].scanCode, scan::kPad4);
    EXPECT_TRUE(axis(SDL_CONTROLLER_AXIS_LEFTX, -12000).empty());  // not yet let go: no new press
    EXPECT_TRUE(axis(SDL_CONTROLLER_AXIS_LEFTX, 0).empty());
    presses = axis(SDL_CONTROLLER_AXIS_LEFTX, 30000);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].scanCode, scan::kPad6);
    axis(SDL_CONTROLLER_AXIS_LEFTX, 0);

    SDL_JoystickClose(joystick);
    joystick = nullptr;
    ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0) << SDL_GetError();
    pump();
    EXPECT_EQ(pads.count(), 0);
    // Plugged in again, it is taken up again.
    device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                       SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(device, 0);
    joystick = SDL_JoystickOpen(device);
    pump();
    EXPECT_EQ(pads.count(), 1);
    presses = button(SDL_CONTROLLER_BUTTON_START, true);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].scanCode, scan::kEsc);
}

// The host starts SDL's pad part before its window, so a window that opens (or opens again)
// finds the pads plugged in meanwhile, whose added events it did not take.
TEST_F(VirtualPad, PadsPluggedInWhileTheWindowWasClosedAreTakenWhenItOpens) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();  // as the host
    pads.close();
    pump();
    EXPECT_EQ(pads.count(), 0);
    pads.open();
    EXPECT_EQ(pads.count(), 1);
    pump();  // the pad's added event, if SDL sends one now, adds no second pad
    EXPECT_EQ(pads.count(), 1);
    std::vector<KeyPress> presses = button(SDL_CONTROLLER_BUTTON_B, true);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].scanCode, scan::kPad2);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

TEST_F(VirtualPad, AHeldDirectionRepeatsAndTheNameEntryPicksCharacters) {
    const Clock::time_point start = Clock::now();
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    EXPECT_EQ(pump(start).size(), 1u);
    std::vector<KeyPress> repeats;
    pads.takeRepeats(start + Gamepads::kRepeatDelay - std::chrono::milliseconds(1), repeats);
    EXPECT_TRUE(repeats.empty());
    pads.takeRepeats(start + Gamepads::kRepeatDelay + Gamepads::kRepeatInterval, repeats);
    EXPECT_EQ(repeats.size(), 2u);
    button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    repeats.clear();
    pads.takeRepeats(start + std::chrono::seconds(2), repeats);
    EXPECT_TRUE(repeats.empty());

    pads.setNameEntry(true);
    std::vector<KeyPress> typed = button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].charCode, 'A');
    typed = button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    ASSERT_EQ(typed.size(), 2u);  // A erased, B in its place
    EXPECT_EQ(typed[0].charCode, 0x08);
    EXPECT_EQ(typed[1].charCode, 'B');
    button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    EXPECT_TRUE(button(SDL_CONTROLLER_BUTTON_A, true).empty());  // taken
    button(SDL_CONTROLLER_BUTTON_A, false);
    typed = button(SDL_CONTROLLER_BUTTON_START, true);
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].charCode, 0x0D);
}

}  // namespace
