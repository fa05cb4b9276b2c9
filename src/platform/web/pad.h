// Pads through the browser's Gamepad API (its standard mapping) as the machine's keys, mapped as
// the window maps them: the d-pad and the left stick move left, right and down and turn (up);
// A turns and answers Y, B drops and answers N; Start is ESC (pause), Back is return (panic).
// While the game reads a name, up and down step through the characters a name accepts, A takes
// one, B erases one and Start ends the name.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "machine/machine.h"

// Buttons of the standard mapping, by their index in Gamepad.buttons.
enum class PadButton { A = 0, B = 1, Back = 8, Start = 9, Up = 12, Down = 13, Left = 14, Right = 15 };

class PadMapper {
public:
    // How a held direction repeats, as a keyboard's key repeat would (milliseconds).
    static constexpr double kRepeatDelay = 250;
    static constexpr double kRepeatInterval = 50;

    void setNameEntry(bool active);
    // The pads' state now: buttons held (bit i: button i) and the left stick (-1 to 1 each).
    // Adds the presses of what went down since the last state.
    void update(std::uint32_t buttons, double stickX, double stickY, double now,
                std::vector<KeyPress>& presses);
    // The presses of a held direction that are due by now, and when the next one is.
    void takeRepeats(double now, std::vector<KeyPress>& presses);
    std::optional<double> nextRepeat() const;

private:
    void pressed(PadButton button, double now, std::vector<KeyPress>& presses);
    std::vector<KeyPress> pickStep(int direction);

    std::uint32_t held_ = 0;      // the buttons and stick directions down, as button bits
    bool nameEntry_ = false;
    bool picking_ = false;        // a character being picked stands in the name
    char current_ = 'A';
    std::optional<PadButton> repeating_;
    double nextRepeat_ = 0;
};
