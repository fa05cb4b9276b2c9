// Keys already held down when the window opens (or gets the focus back) are no presses.
//
// The desktop sends a window nothing for a key pressed before the window had the keyboard,
// except the key repeat of that key, which starts arriving at once and looks like a fresh press.
// So a key that goes down in the first second after the window got the keyboard is kept back:
// released soon (a tap) or not repeated soon (a press held by hand), it is a press after all; a
// second press of it before any release is the repeat of a key held from before, and the key
// is ignored until it is let go. Later presses pass at once.
#pragma once

#include <SDL.h>

#include <bitset>
#include <chrono>
#include <optional>
#include <vector>

class HeldKeyFilter {
public:
    using Clock = std::chrono::steady_clock;
    // How long after the window got the keyboard a first press is kept back: the key repeat of a
    // key held from before starts only after the desktop's repeat delay (660 ms by default on
    // X), counted from the moment the key went down.
    static constexpr auto kSettle = std::chrono::milliseconds(1000);
    // How long a kept-back press waits for a repeat that would show it was held from before:
    // longer than any desktop's key repeat interval, far shorter than its repeat delay.
    static constexpr auto kRepeatGuard = std::chrono::milliseconds(120);

    // The window opened or got the focus: the keys pressed from now on may be held from before.
    void windowGotKeyboard(Clock::time_point now);
    // A key went down. True when it is a press to act on now.
    bool keyDown(const SDL_KeyboardEvent& key, Clock::time_point now);
    // A key went up; a kept-back press of it is a press after all and is added to presses.
    void keyUp(SDL_Scancode scancode, std::vector<SDL_KeyboardEvent>& presses);
    // Adds the kept-back presses that were not repeated in time to presses.
    void takeDue(Clock::time_point now, std::vector<SDL_KeyboardEvent>& presses);
    // When the next kept-back press is due, if any.
    std::optional<Clock::time_point> nextDue() const;

private:
    struct KeptBack {
        SDL_KeyboardEvent key;
        Clock::time_point due;
    };
    std::bitset<SDL_NUM_SCANCODES> held_;    // held from before: ignored until let go
    std::bitset<SDL_NUM_SCANCODES> passed_;  // pressed and taken, still down
    std::vector<KeptBack> keptBack_;
    Clock::time_point settleEnds_{};
};
