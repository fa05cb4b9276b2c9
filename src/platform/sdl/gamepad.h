// Gamepads (SDL's game controller API, with its own mapping database) as the machine's keys.
// The d-pad and the left stick move left, right and down and turn (up); A turns and answers Y,
// B drops and answers N; Start is ESC (pause), Back is return (panic). A pad has no letters, so
// while the game reads a name, up and down step through the characters a name accepts (shown
// in the name as they are picked), A takes one, B erases one and Start ends the name.
#pragma once

#include <SDL.h>

#include <chrono>
#include <optional>
#include <vector>

#include "machine/machine.h"

// The machine's key for a pad button outside the name entry, or nothing.
std::optional<KeyPress> machineKeyForPadButton(SDL_GameControllerButton button);

// The name entry from a pad: up and down type the character being picked in place (erasing the
// one picked before), A takes it, B erases (the character being picked, or the last one taken),
// Start ends. A new place starts from the character taken last ('A' at first).
class PadNamePicker {
public:
    void reset();
    // The key presses a button gives at the name entry (none for other buttons).
    std::vector<KeyPress> press(SDL_GameControllerButton button);

private:
    std::vector<KeyPress> step(int direction);
    bool picking_ = false;  // a character being picked stands in the name
    char current_ = 'A';
};

// The pads plugged in (at any time) and the presses they give.
class Gamepads {
public:
    using Clock = std::chrono::steady_clock;
    // How a held direction repeats, as a keyboard's key repeat would.
    static constexpr auto kRepeatDelay = std::chrono::milliseconds(250);
    static constexpr auto kRepeatInterval = std::chrono::milliseconds(50);
    // How often the pads are read (SDL would read them at every look for events, 300 times a
    // second at the game's pace, which costs more than all the rest of a poll).
    static constexpr auto kReadInterval = std::chrono::milliseconds(8);
    // How often SDL looks for a pad plugged in while there is none.
    static constexpr auto kLookInterval = std::chrono::milliseconds(100);

    ~Gamepads() { close(); }
    // Starts SDL's game controller part; the pads already plugged in arrive as added events.
    void open();
    void close();
    // While the game reads a name the buttons pick characters.
    void setNameEntry(bool active);
    // Reads the pads and looks for pads plugged in or out, when it is time to; their events
    // follow.
    void update(Clock::time_point now);

    // Handles a pad event (added, removed, button, axis), adding the machine key presses it
    // gives. False for an event that is no pad's.
    bool handle(const SDL_Event& event, Clock::time_point now, std::vector<KeyPress>& presses);
    // The presses of held directions that are due by now.
    void takeRepeats(Clock::time_point now, std::vector<KeyPress>& presses);
    std::optional<Clock::time_point> nextRepeat() const;
    int count() const { return static_cast<int>(pads_.size()); }

private:
    // A direction of the d-pad or the stick went down or up.
    void direction(SDL_GameControllerButton button, bool down, Clock::time_point now,
                   std::vector<KeyPress>& presses);
    void button(SDL_GameControllerButton button, Clock::time_point now, std::vector<KeyPress>& presses);

    bool opened_ = false;
    Clock::time_point nextRead_{};
    std::vector<SDL_GameController*> pads_;
    bool nameEntry_ = false;
    PadNamePicker picker_;
    // The direction held, to repeat (one at a time, as on a keyboard).
    std::optional<SDL_GameControllerButton> held_;
    Clock::time_point nextRepeat_{};
    // The left stick, as the d-pad directions it points to.
    bool stickLeft_ = false, stickRight_ = false, stickUp_ = false, stickDown_ = false;
};
