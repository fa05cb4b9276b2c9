// Keys held as the window gets the keyboard: the event sequences X sends for a key held from
// before (its key repeat, starting after the repeat delay) and for fresh presses.
#include <gtest/gtest.h>

#include "platform/sdl/held_keys.h"

namespace {

using Clock = HeldKeyFilter::Clock;
using std::chrono::milliseconds;

SDL_KeyboardEvent down(SDL_Scancode code, bool repeat) {
    SDL_KeyboardEvent key{};
    key.type = SDL_KEYDOWN;
    key.state = SDL_PRESSED;
    key.repeat = repeat ? 1 : 0;
    key.keysym.scancode = code;
    return key;
}

class HeldKeys : public ::testing::Test {
protected:
    // Feeds a key event at a time after the window got the keyboard; returns the presses that
    // reach the game at that moment.
    int at(int ms, SDL_KeyboardEvent key) {
        const Clock::time_point now = opened + milliseconds(ms);
        std::vector<SDL_KeyboardEvent> presses;
        filter.takeDue(now, presses);
        int count = static_cast<int>(presses.size());
        if (key.type == SDL_KEYUP) {
            filter.keyUp(key.keysym.scancode, presses);
            return static_cast<int>(presses.size());
        }
        return count + (filter.keyDown(key, now) ? 1 : 0);
    }
    int upAt(int ms, SDL_Scancode code) {
        SDL_KeyboardEvent key{};
        key.type = SDL_KEYUP;
        key.keysym.scancode = code;
        return at(ms, key);
    }
    int dueAt(int ms) {
        std::vector<SDL_KeyboardEvent> presses;
        filter.takeDue(opened + milliseconds(ms), presses);
        return static_cast<int>(presses.size());
    }

    HeldKeyFilter filter;
    Clock::time_point opened = Clock::now();
    void SetUp() override { filter.windowGotKeyboard(opened); }
};

TEST_F(HeldKeys, AKeyHeldFromBeforeNeverPressesUntilItIsLetGoAndPressedAgain) {
    // As X sends it for Q held down before the window opened: the first repeat after the
    // repeat delay looks like a fresh press, then repeats every 40 ms.
    int presses = at(612, down(SDL_SCANCODE_Q, false));
    for (int ms = 653; ms < 1500; ms += 40) presses += at(ms, down(SDL_SCANCODE_Q, true));
    presses += upAt(1520, SDL_SCANCODE_Q);
    EXPECT_EQ(presses, 0);
    // Pressed anew, it is a press.
    EXPECT_EQ(at(1800, down(SDL_SCANCODE_Q, false)), 1);
}

TEST_F(HeldKeys, AQuickTapJustAfterTheWindowOpenedIsAPressWhenReleased) {
    EXPECT_EQ(at(30, down(SDL_SCANCODE_SPACE, false)), 0);
    EXPECT_EQ(upAt(60, SDL_SCANCODE_SPACE), 1);
    EXPECT_FALSE(filter.nextDue().has_value());
}

TEST_F(HeldKeys, APressSdlCallsARepeatIsStillAPressWhenReleasedAlone) {
    // SDL may think a key is still down from before the window lost the focus.
    EXPECT_EQ(at(100, down(SDL_SCANCODE_F9, true)), 0);
    EXPECT_EQ(upAt(140, SDL_SCANCODE_F9), 1);
}

TEST_F(HeldKeys, AKeyPressedAndHeldJustAfterTheWindowOpenedIsAPressOnceNoRepeatCame) {
    EXPECT_EQ(at(200, down(SDL_SCANCODE_KP_2, false)), 0);
    ASSERT_TRUE(filter.nextDue().has_value());
    EXPECT_EQ(*filter.nextDue(), opened + milliseconds(200) + HeldKeyFilter::kRepeatGuard);
    EXPECT_EQ(dueAt(250), 0);
    EXPECT_EQ(dueAt(200 + 120), 1);
    // Its own key repeat later, after the desktop's repeat delay, passes as key repeat does.
    EXPECT_EQ(at(900, down(SDL_SCANCODE_KP_2, true)), 1);
}

TEST_F(HeldKeys, LaterPressesPassAtOnceAndTheFocusComingBackSettlesAgain) {
    EXPECT_EQ(at(1200, down(SDL_SCANCODE_A, false)), 1);
    EXPECT_EQ(at(1300, down(SDL_SCANCODE_A, true)), 1);  // the key repeat of a press
    filter.windowGotKeyboard(opened + milliseconds(5000));
    EXPECT_EQ(at(5400, down(SDL_SCANCODE_B, false)), 0);
    EXPECT_EQ(at(5440, down(SDL_SCANCODE_B, true)), 0);
}

}  // namespace
