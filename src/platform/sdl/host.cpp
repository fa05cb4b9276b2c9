// The window host: the terminal phase, the window with its host keys, the pace of the game's
// polls and waits, the focus that stops the machine, and the clock.
#include "platform/sdl/sdl_host.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/kit/png.h"
#include "platform/sdl/notice.h"
#include "machine/places.h"
#include "machine/textscreen.h"

namespace {

constexpr int kWidth = kScreenWidth;
constexpr int kHeight = kScreenHeight;
// Blinking text: half a second shown, half a second hidden.
constexpr int kBlinkHalfPeriodMs = 500;
// The window's event wait wakes at least this often, to act on a signal that arrived meanwhile
// (see waitEvents).
constexpr int kLongestSleepMs = 50;
// Polls this far behind their schedule are given up and the schedule starts again from now.
constexpr int kPollsBehindLimit = 20;
// A frame that changed while the presenter had not taken the last one is offered again this
// soon.
constexpr int kFrameRetryMs = 2;

constexpr std::chrono::microseconds kPoll{kPollMicroseconds};

constexpr const char* kTitle = "meridoka";
constexpr const char* kHiddenTitle = "Terminal";
constexpr const char* kMutedSign = " - sound off (F9)";
constexpr const char* kStandstillSign = " - standing still until the window has the focus";

int millisecondsUntil(std::chrono::steady_clock::time_point when) {
    auto left = when - std::chrono::steady_clock::now();
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    if (ms < 1) return 1;
    if (ms > kLongestSleepMs) return kLongestSleepMs;
    return static_cast<int>(ms);
}

}  // namespace

SdlHost::SdlHost()
    : frame_(std::make_unique<Frame>()), shownPlanes_(std::make_unique<PlaneScreen>()) {
    // The game catches the interrupt and termination signals itself (machine.cpp).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    terminalInstallEndHandlers();
}

SdlHost::~SdlHost() = default;

// ---- Text ------------------------------------------------------------------------------------

void SdlHost::consoleBytes(const char* bytes, std::size_t length) {
    // In the window the TextScreen is drawn at the next present; the terminal prints at once.
    if (!graphics_) terminalWrite(bytes, length);
}

// ---- Keys and pace ----------------------------------------------------------------------------

bool SdlHost::keyWaiting() {
    if (!graphics_) {
        machineCheckForcedExit();
        return false;
    }
    // What the game drew since the last poll goes to the screen before this poll sleeps.
    presentIfDue();
    Clock::time_point now = Clock::now();
    if (now < nextPoll_) {
        sleepWakingOnSignal(
            std::chrono::duration_cast<std::chrono::microseconds>(nextPoll_ - now).count());
    } else if (now - nextPoll_ > kPollsBehindLimit * kPoll) {
        nextPoll_ = now;
    }
    nextPoll_ += kPoll;
    pumpEvents();
    presentIfDue();
    machineCheckForcedExit();
    while (!focused_) {
        waitEvents(idleTimeoutMs());
        presentIfDue();
        machineCheckForcedExit();
    }
    return !keys_.empty();
}

KeyPress SdlHost::takeKey() {
    if (!graphics_) return terminalReadKey();
    return waitForWindowKey();
}

KeyPress SdlHost::takeConsoleKey() { return takeKey(); }

KeyPress SdlHost::waitForWindowKey() {
    pumpEvents();
    presentIfDue();
    machineCheckForcedExit();
    bool waited = false;
    while (!focused_ || keys_.empty()) {
        waited = true;
        waitEvents(idleTimeoutMs());
        presentIfDue();
        machineCheckForcedExit();
    }
    if (waited) restartPollSchedule();
    keyTaken_ = true;
    return keys_.pop();
}

void SdlHost::restartPollSchedule() { nextPoll_ = Clock::now() + kPoll; }

// ---- Events ------------------------------------------------------------------------------------

void SdlHost::pumpEvents() {
    if (!graphics_) return;
    gamepads_.update(Clock::now());
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleEvent(event);
    takeDueKeys();
}

// SDL's event wait cannot watch the signal wake pipe beside the display's connection, and the
// signal handler may not push an SDL event (SDL's queue takes a lock). So the wait is bounded
// (kLongestSleepMs at most) and every caller checks for a forced exit after it: a signal during
// the wait is acted on within that time, and one that came before it, before the wait begins.
void SdlHost::waitEvents(int timeoutMs) {
    if (!graphics_) {
        sleepWakingOnSignal(std::int64_t{timeoutMs} * 1000);
        return;
    }
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, timeoutMs)) handleEvent(event);
    // The rest, the pads (read by the host itself) and the presses that fell due meanwhile.
    pumpEvents();
}

void SdlHost::handleEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        machineRequestForcedExit(SIGTERM);
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: machineRequestForcedExit(SIGTERM); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            heldKeys_.windowGotKeyboard(Clock::now());
            setFocused(true);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST: setFocused(false); break;
        default: needRender_ = true; break;  // exposed, resized, moved: draw it again
        }
        break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        shownOnce_ = false;
        break;
    case SDL_KEYUP: {
        std::vector<SDL_KeyboardEvent> presses;
        heldKeys_.keyUp(event.key.keysym.scancode, presses);
        for (const SDL_KeyboardEvent& press : presses) acceptKeyDown(press);
        break;
    }
    case SDL_KEYDOWN:
        if (heldKeys_.keyDown(event.key, Clock::now())) acceptKeyDown(event.key);
        break;
    default: {
        std::vector<KeyPress> presses;
        if (gamepads_.handle(event, Clock::now(), presses)) {
            for (KeyPress key : presses) bufferKey(key);
        }
        break;
    }
    }
}

void SdlHost::bufferKey(KeyPress key) { keys_.push(key); }

void SdlHost::acceptKeyDown(const SDL_KeyboardEvent& key) {
    if (handleHostKey(key)) return;
    std::optional<KeyPress> press = machineKeyFor(key.keysym.scancode, key.keysym.sym, key.keysym.mod);
    if (press) bufferKey(*press);
}

void SdlHost::takeDueKeys() {
    const Clock::time_point now = Clock::now();
    std::vector<SDL_KeyboardEvent> presses;
    heldKeys_.takeDue(now, presses);
    for (const SDL_KeyboardEvent& press : presses) acceptKeyDown(press);
    std::vector<KeyPress> padPresses;
    gamepads_.takeRepeats(now, padPresses);
    for (KeyPress key : padPresses) bufferKey(key);
}

void SdlHost::nameEntry(bool active) {
    gamepads_.setNameEntry(active);
    readingName_.store(active);
}

// F9, F10, F11, F12, Alt+Return and Ctrl+C belong to the host; the game never sees them.
bool SdlHost::handleHostKey(const SDL_KeyboardEvent& key) {
    const SDL_Scancode code = key.keysym.scancode;
    const std::uint16_t mod = key.keysym.mod;
    const bool first = key.repeat == 0;
    if (code == SDL_SCANCODE_F11 || (code == SDL_SCANCODE_RETURN && (mod & KMOD_ALT) != 0)) {
        if (first) toggleFullscreen();
        return true;
    }
    if (code == SDL_SCANCODE_F12) {
        if (first) saveScreenshot();
        return true;
    }
    if (code == SDL_SCANCODE_F8) {
        if (first && recordingSaver_) recordingSaver_();
        return true;
    }
    if (code == SDL_SCANCODE_F10) {
        if (first) {
            state_.scale = nextScaleMode(state_.scale);
            showNotice(std::string("Scale: ") + scaleModeName(state_.scale) + " (F10)");
            needRender_ = true;
        }
        return true;
    }
    if (code == SDL_SCANCODE_F9) {
        if (first) {
            state_.muted = !state_.muted;
            beeper_.setMuted(state_.muted);
            showNotice(state_.muted ? "Sound off (F9)" : "Sound on (F9)");
        }
        return true;
    }
    // Ctrl+C at the window is the interrupt, as it is at the terminal.
    if (code == SDL_SCANCODE_C && (mod & KMOD_CTRL) != 0) {
        machineRequestForcedExit(SIGINT);
        return true;
    }
    return false;
}

// Without the focus the whole machine stands still: no poll or wait returns, the tick and the
// beeper stop; all goes on as it was when the focus comes back.
void SdlHost::setFocused(bool focused) {
    if (focused == focused_) return;
    focused_ = focused;
    beeper_.setPaused(!focused);
    if (focused) restartPollSchedule();
}

// ---- The window ----------------------------------------------------------------------------------

void SdlHost::graphicsOn() {
    graphicsEntered_ = true;
    if (graphics_) return;
    openWindow();
}

// Opens the window as it was last closed (fitted to the screen), or with the largest sharp
// picture the display's usable area holds, with the presenter's renderer on it; from then on
// keys come from it.
void SdlHost::openWindow() {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "meridoka: cannot open the window (%s)\n", SDL_GetError());
        machineExit(1);
    }
    statePath_ = windowStatePath();
    state_ = loadWindowState(statePath_);
    // As it was last closed, fitted to the screen it opens on; on the first start as large as
    // the screen lets the picture be sharp.
    const WindowOpening opening = windowOpening(state_, displayUsableAreas());
    state_.scale = opening.scale;
    if (opening.firstStart) {
        showNotice(std::string("Scale: ") + scaleModeName(opening.scale) + " (F10 changes it)");
    }
    const int x = opening.x, y = opening.y, width = opening.width, height = opening.height;
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (state_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // Made for OpenGL from the start, as SDL's usual renderer wants it: otherwise SDL destroys
    // the window and makes a new one when the renderer comes, and the first one, already shown,
    // vanishes under whoever found it. Without OpenGL, a plain window for the software renderer.
    window_ = SDL_CreateWindow(kTitle, x, y, width, height, flags | SDL_WINDOW_OPENGL);
    if (window_ == nullptr) window_ = SDL_CreateWindow(kTitle, x, y, width, height, flags);
    if (window_ == nullptr || !presenter_.start(window_)) {
        std::fprintf(stderr, "meridoka: cannot open the window (%s)\n",
                     window_ == nullptr ? SDL_GetError() : presenter_.error().c_str());
        closeWindow();
        machineExit(1);
    }
    setWindowIcon(window_);
    SDL_SetWindowMinimumSize(window_, kWidth / 2, kHeight / 2);
    refreshInterval_ = std::chrono::microseconds(16667);
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0) {
        refreshInterval_ = std::chrono::microseconds(1000000 / mode.refresh_rate);
    }
    SDL_StopTextInput();  // keys are read as keys, never through an input method
    gamepads_.open();
    beeper_.setMuted(state_.muted);

    graphics_ = true;
    setFocused(true);
    keys_.clear();
    heldKeys_ = HeldKeyFilter{};
    heldKeys_.windowGotKeyboard(Clock::now());
    // Keys typed on the terminal while the data files loaded stay in the machine's key buffer,
    // as they would have: with no title one of them passes the high-score screen. Nor are they
    // left behind for the shell to read after the game.
    for (KeyPress key : terminalTakeTypedKeys()) bufferKey(key);
    shownOnce_ = false;
    shownTitleSigns_ = -1;
    blinkEpoch_ = Clock::now();
    restartPollSchedule();
    presentIfDue();
}

void SdlHost::graphicsOff() {
    // Without a terminal the window stays: the farewell is shown there.
    if (!graphics_ || windowOnly_) return;
    closeWindow();
    graphics_ = false;
    keys_.clear();
    setFocused(true);
}

// ---- Without a terminal ---------------------------------------------------------------------

void SdlHost::runInWindowOnly() {
    windowOnly_ = true;
    openWindow();
}

// An error at start-up (the game has not reached its graphics yet) would flash past as the window
// closes: it stays until a key, the close button or a signal. Q and the ends in play do not wait.
void SdlHost::beforeExit(int status) {
    if (!windowOnly_ || !graphics_ || graphicsEntered_ || status == 0) return;
    if (machineForcedExitPending()) return;
    waitForKeyOrClose();
}

void SdlHost::waitForKeyOrClose() {
    for (;;) {
        presentIfDue();
        if (machineForcedExitPending()) return;
        SDL_Event event;
        if (!SDL_WaitEventTimeout(&event, idleTimeoutMs())) continue;
        if (event.type == SDL_QUIT) return;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) return;
        // The window's own keys (a screenshot of the message, fullscreen) keep it waiting.
        if (event.type == SDL_KEYDOWN && !handleHostKey(event.key) && event.key.repeat == 0) {
            return;
        }
        if (event.type == SDL_WINDOWEVENT) needRender_ = true;
    }
}

void SdlHost::closeWindow() {
    gamepads_.close();
    presenter_.stop();
    if (window_ != nullptr) {
        state_.fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
        if (!state_.fullscreen) rememberWindowedPlace();
        saveWindowState(statePath_, state_);
        SDL_DestroyWindow(window_);
    }
    window_ = nullptr;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool SdlHost::blinkPhase() const {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - blinkEpoch_);
    return (ms.count() / kBlinkHalfPeriodMs) % 2 == 0;
}

bool SdlHost::blinkingTextShown() const {
    for (int row = 0; row < kTextRows; ++row) {
        for (int column = 0; column < kTextColumns; ++column) {
            const TextCell& cell = gTextScreen.cell(row, column);
            if (cell.blink && cell.code != 0) return true;
        }
    }
    return false;
}

bool SdlHost::frameChanged(bool phase) const {
    if (!shownOnce_) return true;
    if (gTextScreen.changeCount() != shownTextChanges_) return true;
    if (gPlaneScreen.hidden != shownPlanes_->hidden) return true;
    if (std::memcmp(gPlaneScreen.planes, shownPlanes_->planes, sizeof gPlaneScreen.planes) != 0) {
        return true;
    }
    return phase != shownBlinkPhase_ && blinkingTextShown();
}

int SdlHost::idleTimeoutMs() {
    if (!graphics_) return kLongestSleepMs;
    if (needRender_ || frameChanged(blinkPhase())) return kFrameRetryMs;
    // A kept-back key or a pad's held direction falls due.
    std::optional<Clock::time_point> due = heldKeys_.nextDue();
    if (std::optional<Clock::time_point> repeat = gamepads_.nextRepeat()) {
        due = due ? std::min(*due, *repeat) : *repeat;
    }
    if (gamepads_.count() > 0) {
        const Clock::time_point read = Clock::now() + Gamepads::kReadInterval;
        due = due ? std::min(*due, read) : read;
    }
    if (due) return millisecondsUntil(*due);
    if (blinkingTextShown()) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - blinkEpoch_);
        auto next = blinkEpoch_ + std::chrono::milliseconds((ms.count() / kBlinkHalfPeriodMs + 1) *
                                                            kBlinkHalfPeriodMs);
        return millisecondsUntil(next);
    }
    return kLongestSleepMs;
}

// Hands a changed frame to the presenter at once; the presenter shows it at the next refresh.
// Called from the polls and waits, so the game thread never waits for the display.
void SdlHost::presentIfDue() {
    if (!graphics_ || !presenter_.running()) return;
    showTitle();
    if (noticeChanged()) needRender_ = true;
    // Comparing the planes costs more than the rest of a poll, so they are compared at every
    // poll only after the game took a key (what it drew for the key is shown at once), and
    // otherwise once per refresh, which is as often as a change could be seen anyway.
    const Clock::time_point now = Clock::now();
    if (!keyTaken_ && now < nextCompare_ && shownTextChanges_ == gTextScreen.changeCount() &&
        !needRender_) {
        return;
    }
    keyTaken_ = false;
    nextCompare_ = now + refreshInterval_;
    const bool phase = blinkPhase();
    if (frameChanged(phase) && presenter_.readyForFrame()) {
        composeFrame(*frame_, phase);
        std::memcpy(shownPlanes_.get(), &gPlaneScreen, sizeof gPlaneScreen);
        shownTextChanges_ = gTextScreen.changeCount();
        shownBlinkPhase_ = phase;
        shownOnce_ = true;
        presenter_.show(*frame_, state_.scale);
        needRender_ = false;
    }
    if (!needRender_) return;
    presenter_.redraw(state_.scale);
    needRender_ = false;
}

// The title says when the sound is off and when the game stands still for want of the focus;
// while the picture is hidden (the panic screen) it gives nothing away.
void SdlHost::showTitle() {
    const int signs = (gPlaneScreen.hidden ? 1 : 0) | (state_.muted ? 2 : 0) | (focused_ ? 0 : 4);
    if (signs == shownTitleSigns_) return;
    shownTitleSigns_ = signs;
    std::string title = kHiddenTitle;
    if (!gPlaneScreen.hidden) {
        title = kTitle + titleNote_;
        if (state_.muted) title += kMutedSign;
        if (!focused_) title += kStandstillSign;
    }
    SDL_SetWindowTitle(window_, title.c_str());
}

// The window's own size and place (never the fullscreen one's) are what the state file keeps.
void SdlHost::rememberWindowedPlace() { rememberWindowPlace(window_, state_); }

void SdlHost::toggleFullscreen() {
    if (window_ == nullptr) return;
    const Uint32 flags = SDL_GetWindowFlags(window_);
    const bool full = (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (!full) rememberWindowedPlace();
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    needRender_ = true;
}

// The 640 x 400 frame as the player sees it now, into meridoka-YYYYMMDD-HHMMSS.png in the
// current directory, or an installed copy's screenshot folder (made when needed); a second shot
// within the same second gets "-2", "-3", ... added.
void SdlHost::saveScreenshot() {
    auto shot = std::make_unique<Frame>();
    composeFrame(*shot, blinkPhase());
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string folder = screenshotFolder();
    if (!folder.empty()) {
        makeFolders(folder, 0700);
        folder += "/";
    }
    std::string name = folder + "meridoka-" + stamp + ".png";
    for (int n = 2; access(name.c_str(), F_OK) == 0 && n < 1000; ++n) {
        name = folder + "meridoka-" + stamp + "-" + std::to_string(n) + ".png";
    }
    std::string where = name;
    char directory[4096];
    if (folder.empty() && getcwd(directory, sizeof directory) != nullptr) {
        where = std::string(directory) + "/" + name;
    }
    showNotice(writeFramePng(*shot, name) ? "Screen saved to " + where
                                          : "Could not save the screen to " + where);
}

// ---- Sound ------------------------------------------------------------------------------------

void SdlHost::beeperSetTone(unsigned hz) { beeper_.setTone(hz); }

// The audio clock ticks every millisecond in real time, and the game runs beside it, so no tick
// is ever left out here.
void SdlHost::soundStart(SoundTick tick) {
    beeper_.setPaused(!focused_);
    beeper_.start(tick);
}

void SdlHost::soundStop() { beeper_.stop(); }

void SdlHost::soundWaitUntil(bool (*done)()) {
    bool waited = false;
    for (;;) {
        pumpEvents();
        presentIfDue();
        machineCheckForcedExit();
        if (graphics_ && !focused_) {
            waited = true;
            waitEvents(idleTimeoutMs());
            continue;
        }
        if (done() || !beeper_.running()) break;
        waited = true;
        sleepWakingOnSignal(1000);
    }
    if (waited) restartPollSchedule();
}

// ---- Clock and the end ------------------------------------------------------------------------

void SdlHost::localTime(std::tm* out) {
    std::time_t now = std::time(nullptr);
    localtime_r(&now, out);
}

std::int64_t SdlHost::timeSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

void SdlHost::shutdown() {
    beeper_.stop();
    closeWindow();
    graphics_ = false;
    SDL_Quit();
    terminalRestore();
}

// ---- For the recordings -------------------------------------------------------------------

std::optional<KeyPress> SdlHost::takeBufferedKey() {
    pumpEvents();
    if (keys_.empty()) return std::nullopt;
    return keys_.pop();
}

void SdlHost::idle(std::chrono::milliseconds duration) {
    const Clock::time_point until = Clock::now() + duration;
    do {
        waitEvents(std::max(1, std::min(idleTimeoutMs(), millisecondsUntil(until))));
        presentIfDue();
        machineCheckForcedExit();
    } while (Clock::now() < until);
}

void SdlHost::setTitleNote(const std::string& note) {
    titleNote_ = note.empty() ? "" : " - " + note;
    shownTitleSigns_ = -1;  // the title is written again with the note
    if (window_ != nullptr) showTitle();
}
