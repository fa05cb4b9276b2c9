// Keys already held down when the window gets the keyboard are no presses.
#include "platform/sdl/held_keys.h"

#include <algorithm>

namespace {

bool validScancode(SDL_Scancode code) { return code >= 0 && code < SDL_NUM_SCANCODES; }

}  // namespace

void HeldKeyFilter::windowGotKeyboard(Clock::time_point now) { settleEnds_ = now + kSettle; }

bool HeldKeyFilter::keyDown(const SDL_KeyboardEvent& key, Clock::time_point now) {
    const SDL_Scancode code = key.keysym.scancode;
    if (!validScancode(code)) return true;
    if (held_.test(code)) return false;
    if (passed_.test(code)) return true;  // the key repeat of a press
    auto kept = std::find_if(keptBack_.begin(), keptBack_.end(),
                             [code](const KeptBack& k) { return k.key.keysym.scancode == code; });
    if (kept != keptBack_.end()) {
        // Down again without going up: the repeat of a key held since before.
        keptBack_.erase(kept);
        held_.set(code);
        return false;
    }
    if (now >= settleEnds_) {
        passed_.set(code);
        return true;
    }
    // Kept back even when SDL calls it a repeat (it may have missed the key going up while the
    // window had no focus): a second press before any release shows a key held from before.
    keptBack_.push_back({key, now + kRepeatGuard});
    return false;
}

void HeldKeyFilter::keyUp(SDL_Scancode code, std::vector<SDL_KeyboardEvent>& presses) {
    if (!validScancode(code)) return;
    held_.reset(code);
    passed_.reset(code);
    auto kept = std::find_if(keptBack_.begin(), keptBack_.end(),
                             [code](const KeptBack& k) { return k.key.keysym.scancode == code; });
    if (kept != keptBack_.end()) {
        presses.push_back(kept->key);
        keptBack_.erase(kept);
    }
}

void HeldKeyFilter::takeDue(Clock::time_point now, std::vector<SDL_KeyboardEvent>& presses) {
    auto due = [now](const KeptBack& k) { return k.due <= now; };
    for (const KeptBack& kept : keptBack_) {
        if (!due(kept)) continue;
        presses.push_back(kept.key);
        passed_.set(kept.key.keysym.scancode);
    }
    keptBack_.erase(std::remove_if(keptBack_.begin(), keptBack_.end(), due), keptBack_.end());
}

std::optional<HeldKeyFilter::Clock::time_point> HeldKeyFilter::nextDue() const {
    std::optional<Clock::time_point> next;
    for (const KeptBack& kept : keptBack_) {
        if (!next || kept.due < *next) next = kept.due;
    }
    return next;
}
