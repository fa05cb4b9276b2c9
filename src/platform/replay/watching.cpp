// Watching a recording again: its pace, the player's steering and its end.
#include "platform/replay/watching.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/headless/headless.h"

namespace {

// The longest the replay looks away from the player's keys.
constexpr std::chrono::milliseconds kIdleStep{20};

}  // namespace

WatchingHost::WatchingHost(Host& shown, ReplayScreen& screen, Host& script, std::int64_t trailingPolls)
    : ForwardingHost(script), shown_(shown), screen_(screen), trailingPolls_(trailingPolls) {
    showNote();
}

bool WatchingHost::keyWaiting() {
    pace();
    return inner_.keyWaiting();
}

KeyPress WatchingHost::takeKey() {
    waitForNextEvent();
    return inner_.takeKey();
}

KeyPress WatchingHost::takeConsoleKey() {
    waitForNextEvent();
    return inner_.takeConsoleKey();
}

void WatchingHost::graphicsOn() {
    shown_.graphicsOn();
    inner_.graphicsOn();
}

void WatchingHost::graphicsOff() {
    shown_.graphicsOff();
    inner_.graphicsOff();
}

void WatchingHost::soundWaitUntil(bool (*done)()) {
    shown_.soundWaitUntil(done);
    inner_.soundWaitUntil(done);
}

void WatchingHost::shutdown() {
    shown_.shutdown();
    inner_.shutdown();
}

// One poll at the replay's speed: at 4x only every fourth poll takes its time.
void WatchingHost::pace() {
    steer();
    if (headlessScriptFinished() && pollsAfterEnd_++ >= trailingPolls_) endOfRecording();
    if (++pollsInStep_ >= speed_) {
        pollsInStep_ = 0;
        shown_.keyWaiting();
    }
}

// The game waits for a key: the replay waits in real time until the script's next event.
void WatchingHost::waitForNextEvent() {
    if (headlessScriptFinished()) {
        // The game waits for a key the recording does not have: the end, after what is left
        // of its last wait.
        idleFor(std::chrono::microseconds((trailingPolls_ - std::min(pollsAfterEnd_, trailingPolls_)) *
                                          kPollMicroseconds / speed_));
        endOfRecording();
    }
    const std::int64_t micro = headlessMicrosecondsToNextEvent();
    if (micro <= 0) return;
    idleFor(std::chrono::microseconds(micro / speed_));
}

// Waits in real time, steered by the player; a pause stops the replay's clock.
void WatchingHost::idleFor(Clock::duration duration) {
    Clock::time_point due = Clock::now() + duration;
    while (Clock::now() < due) {
        due += steer();
        screen_.idle(std::min(kIdleStep, std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now())));
    }
}

// The player's keys: speed, pause, end. While paused nothing else goes on; returns how long
// the replay stood paused.
WatchingHost::Clock::duration WatchingHost::steer() {
    const Clock::time_point start = Clock::now();
    do {
        while (std::optional<KeyPress> key = screen_.takeSteeringKey()) {
            const char c = static_cast<char>(key->charCode);
            if (c == '1' || c == '2' || c == '4' || c == '8') {
                speed_ = c - '0';
                paused_ = false;
            } else if (c == 'q' || c == 'Q' || c == 0x1B) {
                machineExit(0);
            } else {
                paused_ = !paused_;
            }
            showNote();
        }
        if (paused_) screen_.idle(kIdleStep);
    } while (paused_);
    return Clock::now() - start;
}

// The recording has run out: its last picture stays until a key (or the machine's close).
void WatchingHost::endOfRecording() {
    screen_.setReplayNote("REPLAY (end)");
    if (screen_.keepsLastPicture()) {
        while (!screen_.takeSteeringKey()) screen_.idle(std::nullopt);
    }
    machineExit(0);
}

void WatchingHost::showNote() {
    std::string note = "REPLAY";
    if (speed_ > 1) note += " x" + std::to_string(speed_);
    if (paused_) note += " (paused)";
    screen_.setReplayNote(note);
}

std::int64_t trailingWaitOfScript(const std::string& script) {
    std::vector<std::string> tokens;
    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        while (words >> word) tokens.push_back(word);
    }
    if (tokens.size() < 2 || tokens[tokens.size() - 2] != "wait") return 0;
    try {
        return std::stoll(tokens.back());
    } catch (const std::exception&) {
        return 0;
    }
}
