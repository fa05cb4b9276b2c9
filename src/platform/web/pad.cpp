// Pads as the machine's keys, and the name entry from a pad.
#include "platform/web/pad.h"


#include "platform/kit/keyboard.h"

namespace {

// The stick counts as pushed beyond this, and as let go again below the release point (the
// window's thresholds, of a full push of 1).
constexpr double kStickPushed = 16000.0 / 32767.0;
constexpr double kStickReleased = 8000.0 / 32767.0;

// The first and last characters a name accepts: space to Z.
constexpr char kFirstNameCharacter = ' ';
constexpr char kLastNameCharacter = 'Z';

constexpr std::uint32_t bit(PadButton button) { return 1u << static_cast<int>(button); }

bool repeats(PadButton button) {
    return button == PadButton::Left || button == PadButton::Right || button == PadButton::Down;
}

std::optional<KeyPress> machineKeyFor(PadButton button) {
    switch (button) {
    case PadButton::Left: return cursorLeftKey();
    case PadButton::Right: return cursorRightKey();
    case PadButton::Down: return cursorDownKey();
    case PadButton::Up: return cursorUpKey();
    // In play the game reads the scan code (turn, drop); at its questions the character.
    case PadButton::A: return KeyPress{scan::kPad5, 'y'};
    case PadButton::B: return KeyPress{scan::kPad2, 'n'};
    case PadButton::Start: return escKey();
    case PadButton::Back: return returnKey();
    }
    return std::nullopt;
}

// The stick's direction as the button it stands for, with the release point's hysteresis.
bool stickHeld(bool wasHeld, double value) {
    return wasHeld ? value > kStickReleased : value > kStickPushed;
}

}  // namespace

void PadMapper::setNameEntry(bool active) {
    nameEntry_ = active;
    picking_ = false;
    current_ = 'A';
    repeating_.reset();
}

std::vector<KeyPress> PadMapper::pickStep(int direction) {
    std::vector<KeyPress> presses;
    if (picking_) {
        presses.push_back(backspaceKey());
        current_ = static_cast<char>(current_ + direction);
        if (current_ > kLastNameCharacter) current_ = kFirstNameCharacter;
        if (current_ < kFirstNameCharacter) current_ = kLastNameCharacter;
    }
    picking_ = true;
    presses.push_back(*keyForCharacter(current_));
    return presses;
}

void PadMapper::pressed(PadButton button, double now, std::vector<KeyPress>& presses) {
    if (nameEntry_) {
        std::vector<KeyPress> picked;
        switch (button) {
        case PadButton::Up: picked = pickStep(+1); break;
        case PadButton::Down: picked = pickStep(-1); break;
        case PadButton::A: picking_ = false; break;  // the character stays where it is
        case PadButton::B:
            picking_ = false;
            picked = {backspaceKey()};
            break;
        case PadButton::Start:
            picking_ = false;
            picked = {returnKey()};
            break;
        default: break;
        }
        presses.insert(presses.end(), picked.begin(), picked.end());
        return;
    }
    if (std::optional<KeyPress> key = machineKeyFor(button)) presses.push_back(*key);
    if (repeats(button)) {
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
    for (PadButton button : {PadButton::A, PadButton::B, PadButton::Back, PadButton::Start,
                             PadButton::Up, PadButton::Down, PadButton::Left, PadButton::Right}) {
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
        presses.push_back(*machineKeyFor(*repeating_));
        nextRepeat_ += kRepeatInterval;
    }
}

std::optional<double> PadMapper::nextRepeat() const {
    if (!repeating_ || nameEntry_) return std::nullopt;
    return nextRepeat_;
}
