// A pad's buttons as the machine's keys, and the name entry from a pad.
#include "platform/kit/pad.h"

#include "platform/kit/keyboard.h"

namespace {

// The first and last characters a name accepts: space to Z.
constexpr char kFirstNameCharacter = ' ';
constexpr char kLastNameCharacter = 'Z';

}  // namespace

KeyPress machineKeyForPadButton(PadButton button) {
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
    return escKey();
}

bool padButtonRepeats(PadButton button) {
    return button == PadButton::Left || button == PadButton::Right || button == PadButton::Down;
}

void PadNamePicker::reset() {
    picking_ = false;
    current_ = 'A';
}

std::vector<KeyPress> PadNamePicker::step(int direction) {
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

std::vector<KeyPress> PadNamePicker::press(PadButton button) {
    switch (button) {
    case PadButton::Up: return step(+1);
    case PadButton::Down: return step(-1);
    case PadButton::A:
        picking_ = false;  // the character stays where it is
        return {};
    case PadButton::B:
        picking_ = false;
        return {backspaceKey()};
    case PadButton::Start:
        picking_ = false;
        return {returnKey()};
    default: return {};
    }
}
