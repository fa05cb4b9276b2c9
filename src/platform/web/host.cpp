// The page host: the pace of the game's polls and waits on the page's clock, the keys, the
// picture handed to the canvas only when it changed, the beeper's ticks and samples.
#include "platform/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "machine/textscreen.h"
#include "platform/kit/hostkeys.h"
#include "platform/kit/keyboard.h"
#include "platform/web/keymap.h"

extern "C" {
void meridoka_web_sleep(double milliseconds);
void meridoka_web_show(const std::uint8_t* rgba);
void meridoka_web_audio(const std::int16_t* samples, int count);
void meridoka_web_screenshot(const std::uint8_t* rgba);
void meridoka_web_state(int nameEntry, int muted, const char* note);
void meridoka_web_action(const char* action);
void meridoka_web_persist();
void meridoka_web_waiting(int waiting);
void meridoka_web_ended(int status);
}

namespace {

constexpr double kPollMs = kPollMicroseconds / 1000.0;
// A poll that finds its time not come yet sleeps until this much after it, so the polls due run
// together, about once per refresh of the display: a falling block costs one wake-up a frame,
// and a key wakes the game at once.
constexpr double kBatchMs = 16.7 - kPollMs;
// Polls this far behind their schedule are given up and the schedule starts again from now.
constexpr double kBehindLimitMs = 20 * kPollMs;
// Blinking text: half a second shown, half a second hidden.
constexpr double kBlinkHalfPeriodMs = 500;
// While an effect plays, a wait wakes this often to run its ticks; the worklet holds more
// than this many milliseconds of samples, so it never runs dry meanwhile.
constexpr double kSoundStepMs = 8;
constexpr int kSamplesPerTick = kBeeperSampleRate / 1000;

double nowMs() { return emscripten_get_now(); }

// The frame as the canvas takes it: R, G, B and opaque A bytes a pixel, written a word at a
// time (the page's memory is little-endian).
void toRgba(const Frame& frame, std::uint32_t* out) {
    for (std::uint32_t pixel : frame.pixels) {
        *out++ = 0xFF000000u | ((pixel & 0xFFu) << 16) | (pixel & 0xFF00u) | ((pixel >> 16) & 0xFFu);
    }
}

}  // namespace

WebHost::WebHost()
    : frame_(std::make_unique<Frame>()),
      shownPlanes_(std::make_unique<PlaneScreen>()),
      rgba_(std::make_unique<std::uint32_t[]>(kScreenWidth * kScreenHeight)) {
    blinkEpoch_ = nowMs();
    nextPoll_ = nowMs();
}

WebHost::~WebHost() = default;

// ---- Text: the TextScreen is in the picture, drawn at the next present -------------------------

void WebHost::consoleBytes(const char*, std::size_t) {}

// ---- Pace ----------------------------------------------------------------------------------------

bool WebHost::keyWaiting() {
    machineCheckForcedExit();
    standStillWhileHidden();
    runSoundTicks();
    double now = nowMs();
    // Polls slept through run at once when the game wakes: they are not behind.
    if (now - nextPoll_ > kBehindLimitMs && now - quietUntil_ > kBehindLimitMs) nextPoll_ = now;
    const int quiet = quietPolls_;
    quietPolls_ = 0;  // the game's hint holds for the polls from this one on, said again each time
    if (nextPoll_ > now) {
        // This poll's time has not come: show what the game drew, and let the browser run until
        // the polls of the next refresh are due, or a key comes. Polls the game said change
        // nothing are slept through, to the time of the last of them: a falling block wakes the
        // page once a row, not once a refresh.
        presentIfChanged();
        double until = nextPoll_ + kBatchMs;
        if (quiet > 1) {
            quietUntil_ = nextPoll_ + (quiet - 1) * kPollMs;
            until = std::max(until, quietUntil_);
        }
        const double deadline = nextDeadline(now);
        if (deadline >= 0) until = std::min(until, deadline);
        if (keys_.empty()) sleep(std::max(0.0, until - now));
        machineCheckForcedExit();
        standStillWhileHidden();
        runSoundTicks();
    }
    // A key is seen at the poll whose time it came in: the polls due before it, run at once
    // after a sleep, still find none (so the game meets the key when the player pressed it).
    nextPoll_ += kPollMs;
    if (keys_.empty() || nextPoll_ < keyArrived_) return false;
    quietUntil_ = -1e9;  // the game's hint held only while no key came
    return true;
}

KeyPress WebHost::takeKey() {
    machineCheckForcedExit();
    runSoundTicks();
    bool waited = standStillWhileHidden();
    if (keys_.empty()) meridoka_web_waiting(1);
    while (keys_.empty()) {
        waited = true;
        presentIfChanged();
        meridoka_web_persist();
        const double now = nowMs();
        const double deadline = nextDeadline(now);
        sleep(deadline < 0 ? -1 : std::max(0.0, deadline - now));
        machineCheckForcedExit();
        standStillWhileHidden();
        runSoundTicks();
    }
    if (waited) {
        nextPoll_ = nowMs() + kPollMs;
        meridoka_web_waiting(0);
    }
    presentIfChanged();
    return keyForGame(keys_.pop(), readingName_);
}

void WebHost::sleep(double milliseconds) {
    meridoka_web_sleep(milliseconds);
    if (recordingAsked_) {
        recordingAsked_ = false;
        if (recordingSaver_) recordingSaver_();
    }
    std::vector<KeyPress> presses;
    pads_.takeRepeats(nowMs(), presses);
    for (KeyPress key : presses) bufferKey(key);
}

// A hidden page stands still as the window without the focus does: no poll or wait returns and
// the beeper's clock stops (the samples sent die away); all goes on as it was when the page is
// shown again. A hidden page is not woken by anything but its being shown or closed.
void WebHost::setVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    if (!visible) {
        hiddenSince_ = nowMs();
    } else {
        soundEpoch_ += nowMs() - hiddenSince_;
    }
}

bool WebHost::standStillWhileHidden() {
    bool waited = false;
    while (!visible_) {
        if (!waited) {
            presentIfChanged();
            meridoka_web_persist();
        }
        waited = true;
        sleep(-1);
        machineCheckForcedExit();
    }
    if (waited) nextPoll_ = nowMs() + kPollMs;
    return waited;
}

double WebHost::nextDeadline(double now) {
    double deadline = -1;
    auto sooner = [&deadline](double when) {
        if (deadline < 0 || when < deadline) deadline = when;
    };
    if (tick_ != nullptr && !soundIdle_) sooner(now + kSoundStepMs);
    if (std::optional<double> repeat = pads_.nextRepeat()) sooner(*repeat);
    // The callers have just shown what changed; only a redraw the page asked for is due.
    if (redraw_) sooner(now);
    if (blinkingShown_) {
        const double half = std::floor((now - blinkEpoch_) / kBlinkHalfPeriodMs) + 1;
        sooner(blinkEpoch_ + half * kBlinkHalfPeriodMs);
    }
    return deadline;
}

// ---- Keys ----------------------------------------------------------------------------------------

void WebHost::bufferKey(KeyPress key) {
    if (keys_.empty()) keyArrived_ = nowMs();
    keys_.push(key);
}

bool WebHost::keyDown(const std::string& code, const std::string& key, int modifiers) {
    if (hostKey(code, modifiers)) return true;
    // The browser's own shortcuts stay the browser's.
    if ((modifiers & (kCtrl | kMeta)) != 0) return false;
    if ((modifiers & kAlt) != 0 && key.size() != 1) return false;
    std::optional<KeyPress> press = machineKeyForEvent(code, key);
    if (!press) return false;
    bufferKey(*press);
    return true;
}

void WebHost::machineKey(KeyPress key) { bufferKey(key); }

// The host's own keys (platform/kit/hostkeys.h) live on keys the game never reads; full screen,
// the scale mode and the ghost's panel are the page's to carry out.
bool WebHost::hostKey(const std::string& code, int modifiers) {
    const std::optional<HostAction> action = hostActionFor(code, modifiers, true);
    if (!action) return false;
    if ((modifiers & kRepeat) != 0) return true;
    switch (*action) {
        case HostAction::kScreenshot:
            saveScreenshot();
            break;
        case HostAction::kMute:
            muted_ = !muted_;
            meridoka_web_state(readingName_, muted_, "");
            break;
        case HostAction::kRecording:
            // Called from the page while the game sleeps: the recording is saved once it wakes.
            recordingAsked_ = true;
            break;
        case HostAction::kFullscreen:
        case HostAction::kScale:
        case HostAction::kQuit:
        case HostAction::kGhost:
            meridoka_web_action(hostActionName(*action));
            break;
    }
    return true;
}

void WebHost::nameEntry(bool active) {
    readingName_ = active;
    pads_.setNameEntry(active);
    meridoka_web_state(active, muted_, "");
}

void WebHost::padsConnected(int count) { padCount_ = count; }

void WebHost::padState(std::uint32_t buttons, double stickX, double stickY) {
    std::vector<KeyPress> presses;
    pads_.update(buttons, stickX, stickY, nowMs(), presses);
    for (KeyPress key : presses) bufferKey(key);
}

// ---- The picture ---------------------------------------------------------------------------------

void WebHost::graphicsOn() {
    graphics_ = true;
    nextPoll_ = nowMs();
}

// The page stays: the farewell is shown in it.
void WebHost::graphicsOff() { graphics_ = false; }

void WebHost::redraw() { redraw_ = true; }

bool WebHost::blinkPhase(double now) const {
    return static_cast<long long>((now - blinkEpoch_) / kBlinkHalfPeriodMs) % 2 == 0;
}

bool WebHost::blinkingTextShown() const {
    for (int row = 0; row < kTextRows; ++row) {
        for (int column = 0; column < kTextColumns; ++column) {
            const TextCell& cell = gTextScreen.cell(row, column);
            if (cell.blink && cell.code != 0) return true;
        }
    }
    return false;
}

bool WebHost::frameChanged(bool phase) const {
    if (!shownOnce_) return true;
    if (gTextScreen.changeCount() != shownTextChanges_) return true;
    if (gPlaneScreen.hidden != shownPlanes_->hidden) return true;
    if (std::memcmp(gPlaneScreen.planes, shownPlanes_->planes, sizeof gPlaneScreen.planes) != 0) {
        return true;
    }
    return phase != shownBlinkPhase_ && blinkingShown_;
}

void WebHost::presentIfChanged() {
    const bool phase = blinkPhase(nowMs());
    if (!frameChanged(phase) && !redraw_) return;
    composeFrame(*frame_, phase);
    std::memcpy(shownPlanes_.get(), &gPlaneScreen, sizeof gPlaneScreen);
    if (gTextScreen.changeCount() != shownTextChanges_ || !shownOnce_) blinkingShown_ = blinkingTextShown();
    shownTextChanges_ = gTextScreen.changeCount();
    shownBlinkPhase_ = phase;
    shownOnce_ = true;
    redraw_ = false;
    toRgba(*frame_, rgba_.get());
    meridoka_web_show(reinterpret_cast<const std::uint8_t*>(rgba_.get()));
}

// The frame as the player sees it now (the shown blink phase), as a PNG download.
void WebHost::saveScreenshot() {
    auto shot = std::make_unique<Frame>();
    composeFrame(*shot, blinkPhase(nowMs()));
    auto rgba = std::make_unique<std::uint32_t[]>(kScreenWidth * kScreenHeight);
    toRgba(*shot, rgba.get());
    meridoka_web_screenshot(reinterpret_cast<const std::uint8_t*>(rgba.get()));
}

// ---- Sound ---------------------------------------------------------------------------------------

void WebHost::beeperSetTone(unsigned hz) { toneHz_ = hz; }

void WebHost::soundStart(SoundTick tick) {
    tick_ = tick;
    soundEpoch_ = nowMs();
    ticksRun_ = 0;
    soundIdle_ = false;
}

void WebHost::soundStop() {
    runSoundTicks();
    tick_ = nullptr;
    toneHz_ = 0;
}

// Every millisecond of the sound clock: the tick, then that millisecond's samples, as an audio
// device's callback would take them. Once the tick has reported silence and the voice has died
// away, the ticks that follow are left out (nothing can start an effect until the game calls
// in again): the next one is told how many milliseconds went by, and silence is not sent.
void WebHost::runSoundTicks() {
    if (tick_ == nullptr) return;
    const auto due = static_cast<std::int64_t>(nowMs() - soundEpoch_);
    std::vector<std::int16_t> samples;
    while (ticksRun_ < due) {
        const std::int64_t step = soundIdle_ ? due - ticksRun_ : 1;
        ticksRun_ += step;
        const bool playing = tick_(step);
        if (soundIdle_ && !playing) break;
        soundIdle_ = false;
        bool sounding = false;
        for (int i = 0; i < kSamplesPerTick; ++i) {
            const std::int16_t sample = nextBeeperSample(voice_, toneHz_, muted_);
            sounding = sounding || sample != 0;
            samples.push_back(sample);
        }
        if (!playing && toneHz_ == 0 && !sounding) soundIdle_ = true;
    }
    if (!samples.empty()) meridoka_web_audio(samples.data(), static_cast<int>(samples.size()));
}

void WebHost::soundWaitUntil(bool (*done)()) {
    bool waited = false;
    for (;;) {
        if (standStillWhileHidden()) waited = true;
        runSoundTicks();
        machineCheckForcedExit();
        if (tick_ == nullptr || done()) break;
        waited = true;
        presentIfChanged();
        sleep(kSoundStepMs);
    }
    if (waited) nextPoll_ = nowMs() + kPollMs;
}

// ---- Clock, files and the end --------------------------------------------------------------------

void WebHost::localTime(std::tm* out) {
    std::time_t now = std::time(nullptr);
    localtime_r(&now, out);
}

std::int64_t WebHost::timeSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

void WebHost::rankingRead(const char* path) { scorePath_ = path; }

void WebHost::rankingWritten(const char* path, const RankedResult*, int) {
    scorePath_ = path;
    meridoka_web_persist();
}

void WebHost::beforeExit(int status) {
    presentIfChanged();
    meridoka_web_ended(status);
}

void WebHost::shutdown() {
    runSoundTicks();
    tick_ = nullptr;
    presentIfChanged();
    meridoka_web_persist();
}

// ---- For the replays -----------------------------------------------------------------------------

bool WebHost::takeBufferedKey(KeyPress* key) {
    if (keys_.empty()) return false;
    *key = keys_.pop();
    return true;
}

// Waits with the page alive for the milliseconds (negative: for ever), or until a key comes.
void WebHost::idle(double milliseconds) {
    const double until = milliseconds < 0 ? -1 : nowMs() + milliseconds;
    do {
        presentIfChanged();
        runSoundTicks();
        const double now = nowMs();
        double wake = until;
        const double deadline = nextDeadline(now);
        if (deadline >= 0 && (wake < 0 || deadline < wake)) wake = deadline;
        sleep(wake < 0 ? -1 : std::max(0.0, wake - now));
        machineCheckForcedExit();
        standStillWhileHidden();
        if (!keys_.empty()) return;
    } while (until < 0 || nowMs() < until);
}

void WebHost::setReplayNote(const std::string& note) {
    meridoka_web_state(readingName_, muted_, note.c_str());
}
