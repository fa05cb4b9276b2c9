// Pads through the browser's Gamepad API (its standard mapping) as the machine's keys, mapped as
// the host kit maps a pad's buttons (platform/kit/pad.h), as in the window.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "machine/machine.h"
#include "platform/kit/pad.h"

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

    std::uint32_t held_ = 0;      // the buttons and stick directions down, as button bits
    bool nameEntry_ = false;
    PadNamePicker picker_;
    std::optional<PadButton> repeating_;
    double nextRepeat_ = 0;
};
