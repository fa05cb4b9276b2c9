// Gamepads (SDL's game controller API, with its own mapping database) as the machine's keys,
// mapped as the host kit maps a pad's buttons (platform/kit/pad.h).
#pragma once

#include <SDL.h>

#include <chrono>
#include <optional>
#include <vector>

#include "machine/machine.h"
#include "platform/kit/pad.h"

// The kit's name of an SDL game controller button, or nothing for a button the game ignores.
std::optional<PadButton> padButtonFor(SDL_GameControllerButton button);
// The machine's key for a pad button outside the name entry, or nothing.
std::optional<KeyPress> machineKeyForPadButton(SDL_GameControllerButton button);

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
    // Starts SDL's game controller part (or takes a part of it, started already) and takes the
    // pads plugged in; the ones plugged in later arrive as added events.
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
    // Takes the pad of SDL's device index, once.
    void add(int device);
    // A direction of the d-pad or the stick went down or up.
    void direction(SDL_GameControllerButton button, bool down, Clock::time_point now,
                   std::vector<KeyPress>& presses);
    void button(PadButton button, Clock::time_point now, std::vector<KeyPress>& presses);

    bool opened_ = false;
    Clock::time_point nextRead_{};
    std::vector<SDL_GameController*> pads_;
    bool nameEntry_ = false;
    PadNamePicker picker_;
    // The direction held, to repeat (one at a time, as on a keyboard).
    std::optional<PadButton> held_;
    Clock::time_point nextRepeat_{};
    // The left stick, as the d-pad directions it points to.
    bool stickLeft_ = false, stickRight_ = false, stickUp_ = false, stickDown_ = false;
};
