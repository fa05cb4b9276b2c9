// Pads as the machine's keys, and the name entry from a pad.
#include "platform/web/pad.h"

namespace {

// The stick counts as pushed beyond this, and as let go again below the release point (the
// window's thresholds, of a full push of 1).
constexpr double kStickPushed = 16000.0 / 32767.0;
constexpr double kStickReleased = 8000.0 / 32767.0;

// A button's bit in the state the page passes: its index in the standard mapping's
// Gamepad.buttons.
constexpr std::uint32_t bit(PadButton button) {
    switch (button) {
    case PadButton::A: return 1u << 0;
    case PadButton::B: return 1u << 1;
    case PadButton::Back: return 1u << 8;
    case PadButton::Start: return 1u << 9;
    case PadButton::Up: return 1u << 12;
    case PadButton::Down: return 1u << 13;
    case PadButton::Left: return 1u << 14;
    case PadButton::Right: return 1u << 15;
    }
    return 0;
}

// The stick's direction as the button it stands for, with the release point's hysteresis.
bool stickHeld(bool wasHeld, double value) {
    return wasHeld ? value > kStickReleased : value > kStickPushed;
}

}  // namespace

void PadMapper::setNameEntry(bool active) {
    nameEntry_ = active;
    picker_.reset();
    repeating_.reset();
}

void PadMapper::pressed(PadButton button, double now, std::vector<KeyPress>& presses) {
    if (nameEntry_) {
        for (KeyPress key : picker_.press(button)) presses.push_back(key);
        return;
    }
    presses.push_back(machineKeyForPadButton(button));
    if (padButtonRepeats(button)) {
        repeating_ = button;
        nextRepeat_ = now + kRepeatDelay;
    }
}

void PadMapper::update(std::uint32_t buttons, double stickX, double stickY, double now,
                       std::vector<KeyPress>& presses) {
    // The stick's directions count as the d-pad's.
    std::uint32_t held = buttons;
    if (stickHeld(held_ & bit(PadButton::Left), -stickX)) held |= bit(PadButton::Left);
    if (stickHeld(held_ & bit(PadButton::Right), stickX)) held |= bit(PadButton::Right);
    if (stickHeld(held_ & bit(PadButton::Up), -stickY)) held |= bit(PadButton::Up);
    if (stickHeld(held_ & bit(PadButton::Down), stickY)) held |= bit(PadButton::Down);
    for (PadButton button : kPadButtons) {
        const bool down = (held & bit(button)) != 0;
        const bool wasDown = (held_ & bit(button)) != 0;
        if (down && !wasDown) pressed(button, now, presses);
        if (!down && wasDown && repeating_ == button) repeating_.reset();
    }
    held_ = held;
}

void PadMapper::takeRepeats(double now, std::vector<KeyPress>& presses) {
    if (!repeating_ || nameEntry_) return;
    // After a long stretch without a look (a wait for an effect) the repeat starts again from
    // now instead of catching up.
    if (now - nextRepeat_ > 4 * kRepeatInterval) nextRepeat_ = now;
    while (nextRepeat_ <= now) {
        presses.push_back(machineKeyForPadButton(*repeating_));
        nextRepeat_ += kRepeatInterval;
    }
}

std::optional<double> PadMapper::nextRepeat() const {
    if (!repeating_ || nameEntry_) return std::nullopt;
    return nextRepeat_;
}
