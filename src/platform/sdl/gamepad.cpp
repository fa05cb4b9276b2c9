// Gamepads as the machine's keys, and the name entry from a pad.
#include "platform/sdl/gamepad.h"

#include <algorithm>

#include "platform/kit/keyboard.h"

namespace {

// The stick counts as pushed beyond this, and as let go again below the release point.
constexpr Sint16 kStickPushed = 16000;
// Between the two limits the stick keeps the state it had: at 12000 a pushed stick stays pushed
// and a resting one stays at rest, so a value trembling around one limit gives no run of presses.
constexpr Sint16 kStickReleased = 8000;

}  // namespace

// Buttons without a machine key give nullopt, and direction drops their events on that.
std::optional<PadButton> padButtonFor(SDL_GameControllerButton button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return PadButton::Left;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return PadButton::Right;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return PadButton::Down;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return PadButton::Up;
    case SDL_CONTROLLER_BUTTON_A: return PadButton::A;
    case SDL_CONTROLLER_BUTTON_B: return PadButton::B;
    case SDL_CONTROLLER_BUTTON_START: return PadButton::Start;
    case SDL_CONTROLLER_BUTTON_BACK: return PadButton::Back;
    default: return std::nullopt;
    }
}

std::optional<KeyPress> machineKeyForPadButton(SDL_GameControllerButton button) {
    if (std::optional<PadButton> pad = padButtonFor(button)) return machineKeyForPadButton(*pad);
    return std::nullopt;
}

// ---- The pads -------------------------------------------------------------------------------

void Gamepads::open() {
    // A failed start leaves opened_ false, so a later call tries again.
    if (opened_) return;
    opened_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    // SDL's part may have been started before (the host starts it early): the pads plugged in
    // already are taken here, not from its added events.
    for (int device = 0; opened_ && device < SDL_NumJoysticks(); ++device) {
        if (SDL_IsGameController(device)) add(device);
    }
}

void Gamepads::add(int device) {
    if (SDL_GameController* pad = SDL_GameControllerOpen(device)) {
        // A pad opened already is reported once more (SDL's added event after open's look).
        if (std::find(pads_.begin(), pads_.end(), pad) == pads_.end()) {
            pads_.push_back(pad);
        } else {
            // SDL hands back the same pointer for a pad already open and counts the opening.
            // Closing once here undoes that extra count, so the single close at removal or in
            // close really frees the pad.
            SDL_GameControllerClose(pad);
        }
    }
}

void Gamepads::update(Clock::time_point now) {
    if (!opened_ || now < nextRead_) return;
    SDL_GameControllerUpdate();
    nextRead_ = now + (pads_.empty() ? kLookInterval : kReadInterval);
}

// The pads go before the subsystem that owns them, and the subsystem is left only if open started
// it, since SDL counts its starts.
void Gamepads::close() {
    for (SDL_GameController* pad : pads_) SDL_GameControllerClose(pad);
    pads_.clear();
    held_.reset();
    if (opened_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    opened_ = false;
}

// Dropping the held direction at both ends of the entry keeps one pressed before the change from
// repeating after it.
void Gamepads::setNameEntry(bool active) {
    nameEntry_ = active;
    picker_.reset();
    held_.reset();
}

// During name entry the picker turns a press into its keys, and nothing is held for repeating.
// Otherwise the key goes out at once, and a repeating button replaces the one held before.
void Gamepads::button(PadButton pressed, Clock::time_point now, std::vector<KeyPress>& presses) {
    if (nameEntry_) {
        for (KeyPress key : picker_.press(pressed)) presses.push_back(key);
        return;
    }
    presses.push_back(machineKeyForPadButton(pressed));
    if (padButtonRepeats(pressed)) {
        held_ = pressed;
        nextRepeat_ = now + kRepeatDelay;
    }
}

void Gamepads::direction(SDL_GameControllerButton which, bool down, Clock::time_point now,
                         std::vector<KeyPress>& presses) {
    const std::optional<PadButton> pad = padButtonFor(which);
    if (!pad) return;
    if (down) {
        // Only the release of the direction held last ends the repeat: with left down, then right,
        // letting go of left leaves right repeating.
        button(*pad, now, presses);
    } else if (held_ == *pad) {
        held_.reset();
    }
}

// True means the event was a pad's, even when it gave no key.
bool Gamepads::handle(const SDL_Event& event, Clock::time_point now, std::vector<KeyPress>& presses) {
    switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
        // Without the window the pads are not taken; open looks for them.
        if (opened_) add(event.cdevice.which);
        return true;
    case SDL_CONTROLLERDEVICEREMOVED: {
        // A removal carries the pad's instance id, whereas the added event carries a device index.
        SDL_GameController* pad = SDL_GameControllerFromInstanceID(event.cdevice.which);
        auto found = std::find(pads_.begin(), pads_.end(), pad);
        if (pad != nullptr && found != pads_.end()) {
            SDL_GameControllerClose(pad);
            pads_.erase(found);
            // held_ does not record which pad it came from, so the loss of one pad ends the
            // repeat.
            held_.reset();
        }
        return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        direction(static_cast<SDL_GameControllerButton>(event.cbutton.button),
                  event.type == SDL_CONTROLLERBUTTONDOWN, now, presses);
        return true;
    case SDL_CONTROLLERAXISMOTION: {
        const Sint16 value = event.caxis.value;
        // Turns a stream of positions into single presses and releases. To the left, -17000
        // presses, -12000 changes nothing and -7000 releases.
        auto track = [&](bool& pushed, bool nowPushed, bool nowReleased, SDL_GameControllerButton as) {
            if (!pushed && nowPushed) {
                pushed = true;
                direction(as, true, now, presses);
            } else if (pushed && nowReleased) {
                pushed = false;
                direction(as, false, now, presses);
            }
        };
        if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
            // Both sides are checked on each event, so a jump from -20000 to 20000 releases left
            // and presses right.
            track(stickLeft_, value < -kStickPushed, value > -kStickReleased, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
            track(stickRight_, value > kStickPushed, value < kStickReleased, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
        } else if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
            track(stickUp_, value < -kStickPushed, value > -kStickReleased, SDL_CONTROLLER_BUTTON_DPAD_UP);
            track(stickDown_, value > kStickPushed, value < kStickReleased, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        }
        return true;
    }
    default:
        return false;
    }
}

void Gamepads::takeRepeats(Clock::time_point now, std::vector<KeyPress>& presses) {
    if (!held_ || nameEntry_) return;
    // After a long stretch without a look (a wait for an effect) the repeat starts again from
    // now instead of catching up.
    if (now - nextRepeat_ > 4 * kRepeatInterval) nextRepeat_ = now;
    // A look 2.5 intervals late gives three keys; one more than four late gives a single key, and
    // the next is due an interval from now.
    while (nextRepeat_ <= now) {
        presses.push_back(machineKeyForPadButton(*held_));
        nextRepeat_ += kRepeatInterval;
    }
}

std::optional<Gamepads::Clock::time_point> Gamepads::nextRepeat() const {
    if (!held_ || nameEntry_) return std::nullopt;
    return nextRepeat_;
}
