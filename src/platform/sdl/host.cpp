// The window host: the terminal phase, the window with its host keys, the pace of the game's
// polls and waits, the focus that stops the machine, and the clock; the main thread that owns
// SDL and the game's thread that asks it for what the game needs.
#include "platform/sdl/sdl_host.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/sdl/ghost_view.h"
#include "platform/sdl/notice.h"
#include "machine/places.h"
#include "machine/textscreen.h"
#include "platform/kit/hostkeys.h"
#include "platform/kit/png.h"

namespace {

constexpr int kWidth = kScreenWidth;
constexpr int kHeight = kScreenHeight;
// Blinking text: half a second shown, half a second hidden.
constexpr int kBlinkHalfPeriodMs = 500;
// Polls this far behind their schedule are given up and the schedule starts again from now.
constexpr int kPollsBehindLimit = 20;
// A poll ends at once for a key already buffered, while the game is no further ahead of its
// schedule than this (a loop that never read its key would otherwise race the clock).
constexpr int kPollsAheadLimit = 4;

constexpr std::chrono::microseconds kPoll{kPollMicroseconds};

constexpr const char* kTitle = "meridoka";
constexpr const char* kHiddenTitle = "Terminal";
constexpr const char* kStandstillSign = " - standing still until the window has the focus";

// Milliseconds from now until `when` for SDL's event wait, rounded up (-1: for ever).
int millisecondsUntil(std::optional<std::chrono::steady_clock::time_point> when) {
    if (!when) return -1;
    auto left = *when - std::chrono::steady_clock::now();
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    if (ms < 0) return 0;
    if (ms > 1000000) return 1000000;
    return static_cast<int>(ms);
}

std::optional<std::chrono::steady_clock::time_point> earliest(
    std::optional<std::chrono::steady_clock::time_point> a,
    std::optional<std::chrono::steady_clock::time_point> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

void writeEventFd(int fd) {
    const std::uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
}

void emptyEventFd(int fd) {
    std::uint64_t count = 0;
    (void)!::read(fd, &count, sizeof count);
}

// Sleeps until fd or the signal wake pipe is readable, or the timeout passes (-1: for ever).
void waitForFds(int fd, int timeoutMs) {
    struct pollfd watched[2] = {{fd, POLLIN, 0}, {forcedExitWakeFd(), POLLIN, 0}};
    ::poll(watched, forcedExitWakeFd() >= 0 ? 2 : 1, timeoutMs);
}

// The display's connection lost (the X server gone) ends the program as Xlib would, with
// status 1, but without running the program's exit while the game's thread still plays: the
// terminal is put back and the process ends at once.
int displayLost(void*) {
    terminalRestore();
    std::fputs("meridoka: the display's connection was lost\n", stderr);
    std::fflush(stdout);
    std::_Exit(1);
}

void endOnLostDisplay() {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (x11 == nullptr) return;
    using Handler = int (*)(void*);
    auto setHandler = reinterpret_cast<Handler (*)(Handler)>(dlsym(x11, "XSetIOErrorHandler"));
    if (setHandler != nullptr) setHandler(displayLost);
}

}  // namespace

SdlHost::SdlHost()
    : composing_(std::make_unique<Frame>()),
      shownPlanes_(std::make_unique<PlaneScreen>()),
      pending_(std::make_unique<Frame>()),
      shown_(std::make_unique<Frame>()) {
    // SDL's hints are a list without a lock, which SDL's own threads (the audio device's) read:
    // every hint is set here, before any of them exists, and never again.
    // The game catches the interrupt and termination signals itself (machine.cpp).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The picture is enlarged pixel by pixel (the sharp fit's one smooth step is the
    // presenter's own).
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    // The pads are read when it is time to (Gamepads::update), not at every look for events.
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
    terminalInstallEndHandlers();
    // The hangup stays the machine's (the forced exit), caught from the program's first line.
    machineCatchSignals();
    gameWakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    mainWakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    beeper_.setWakers([this] { wakeGame(); }, [this] { wakeMain(); });
    // A notice shown from the game's thread (a recording saved, a start-up error) is drawn at
    // once. The host lives to the end of the program, so one waker serves.
    static SdlHost* notified = nullptr;
    notified = this;
    setNoticeWaker([] { notified->wakeMain(); });
}

SdlHost::~SdlHost() = default;

// ---- Between the threads ------------------------------------------------------------------------

[[noreturn]] void SdlHost::run(std::function<int()> game) {
    requireMainThread("run");
    {
        std::lock_guard<std::mutex> hold(mutex_);
        mainLoopRunning_ = true;
    }
    // SDL's parts start by adding to its list of hints, which an audio device's thread reads
    // without a lock; so each part the window needs starts before the game's thread exists,
    // which opens the audio device, and stays started to the end. The window then opens and
    // closes in any order with the sound: video was started by requireDisplay (or opens no
    // window), the pads' part starts here.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    // The game ends the program itself (machineExit), with this thread parked by then.
    std::thread([game = std::move(game)] { machineExit(game()); }).detach();
    mainLoop();
}

void SdlHost::wakeMainLocked() {
    if (mainWaitsOnSdl_ && !mainWakePosted_) {
        mainWakePosted_ = true;
        SDL_Event event{};
        event.type = wakeEvent_;
        SDL_PushEvent(&event);  // SDL's one call for other threads: it wakes the event wait
    }
    writeEventFd(mainWakeFd_);
}

void SdlHost::wakeMain() {
    std::lock_guard<std::mutex> hold(mutex_);
    wakeMainLocked();
}

void SdlHost::wakeGame() { writeEventFd(gameWakeFd_); }

void SdlHost::callOnMain(const std::function<void()>& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!mainLoopRunning_ || std::this_thread::get_id() == mainThread_) {
        lock.unlock();
        job();
        return;
    }
    jobs_.push_back(job);
    const std::uint64_t mine = ++jobsPosted_;
    wakeMainLocked();
    jobDone_.wait(lock, [&] { return jobsRun_ >= mine; });
}

void SdlHost::postToMain(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!mainLoopRunning_ || std::this_thread::get_id() == mainThread_) {
        lock.unlock();
        job();
        return;
    }
    jobs_.push_back(std::move(job));
    ++jobsPosted_;
    wakeMainLocked();
}

// ---- The main thread ------------------------------------------------------------------------------

void SdlHost::requireMainThread(const char* what) const {
    if (std::this_thread::get_id() == mainThread_) return;
    std::fprintf(stderr, "meridoka: %s called off the window's main thread\n", what);
    std::abort();
}

[[noreturn]] void SdlHost::mainLoop() {
    for (;;) {
        std::vector<std::function<void()>> jobs;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            jobs.swap(jobs_);
        }
        for (const std::function<void()>& job : jobs) {
            job();
            std::lock_guard<std::mutex> hold(mutex_);
            ++jobsRun_;
        }
        if (!jobs.empty()) jobDone_.notify_all();

        std::optional<Clock::time_point> until = beeper_.serviceDevice(Clock::now());
        if (window_ != nullptr) {
            gamepads_.update(Clock::now());
            takeDueKeys();
            // A notice that came or went is drawn at once; the shown one is looked at again
            // when it runs out.
            if (noticeChanged()) needRender_ = true;
            std::optional<Clock::time_point> noticeEnds = noticeRunsOut();
            if (noticeEnds) noticeEnds = *noticeEnds + std::chrono::milliseconds(1);
            present();
            showTitle();
            until = earliest(earliest(until, nextInputDue()), noticeEnds);
        }
        waitForEvents(until);
    }
}

// Sleeps until input, a request of the game's thread (a job, a frame) or `until`. With the
// window open the sleep is SDL's event wait, which the game's thread ends with an SDL event;
// before and after it, the wake-up descriptor's.
void SdlHost::waitForEvents(std::optional<Clock::time_point> until) {
    requireMainThread("waitForEvents");
    emptyEventFd(mainWakeFd_);  // first: a wake-up after the look below ends the sleep
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!jobs_.empty() || (framePending_ && window_ != nullptr)) return;
        mainWaitsOnSdl_ = window_ != nullptr;
        mainWakePosted_ = false;
    }
    if (window_ == nullptr) {
        struct pollfd watched {mainWakeFd_, POLLIN, 0};
        ::poll(&watched, 1, millisecondsUntil(until));
        return;
    }
    SDL_Event event;
    const int timeout = millisecondsUntil(until);
    const bool got = timeout < 0 ? SDL_WaitEvent(&event) != 0 : SDL_WaitEventTimeout(&event, timeout) != 0;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        mainWaitsOnSdl_ = false;
    }
    if (got) handleEvent(event);
    while (window_ != nullptr && SDL_PollEvent(&event)) handleEvent(event);
}

[[noreturn]] void SdlHost::parkMainThread() {
    for (;;) ::pause();
}

void SdlHost::handleEvent(const SDL_Event& event) {
    if (event.type == wakeEvent_) return;  // the game's thread has something for us
    bool keyOrCloseWanted = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        keyOrCloseWanted = keyOrCloseWanted_;
    }
    auto sawKeyOrClose = [this] {
        std::lock_guard<std::mutex> hold(mutex_);
        keyOrCloseSeen_ = true;
        wakeGame();
    };
    switch (event.type) {
    case SDL_QUIT:
        if (keyOrCloseWanted) sawKeyOrClose();
        else machineRequestForcedExit(SIGTERM);
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            if (keyOrCloseWanted) sawKeyOrClose();
            else machineRequestForcedExit(SIGTERM);
            break;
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
        frameShown_ = false;  // the picture goes up again, the whole window drawn
        needRender_ = true;
        break;
    case SDL_KEYUP: {
        std::vector<SDL_KeyboardEvent> presses;
        heldKeys_.keyUp(event.key.keysym.scancode, presses);
        for (const SDL_KeyboardEvent& press : presses) acceptKeyDown(press);
        break;
    }
    case SDL_KEYDOWN:
        if (keyOrCloseWanted) {
            // The window's own keys (a screenshot of the message, fullscreen) keep it waiting.
            if (!handleHostKey(event.key) && event.key.repeat == 0) sawKeyOrClose();
            break;
        }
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

void SdlHost::bufferKey(KeyPress key) {
    std::lock_guard<std::mutex> hold(mutex_);
    keys_.push(key);
    wakeGame();  // a key wakes the game at once
}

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

std::optional<SdlHost::Clock::time_point> SdlHost::nextInputDue() {
    std::optional<Clock::time_point> due = earliest(heldKeys_.nextDue(), gamepads_.nextRepeat());
    if (gamepads_.count() > 0) due = earliest(due, Clock::now() + Gamepads::kReadInterval);
    return due;
}

namespace {

// The key's place as the host-key table names it (KeyboardEvent.code: "F11", "Enter", "KeyC").
std::string placeName(SDL_Scancode code) {
    if (code == SDL_SCANCODE_RETURN) return "Enter";
    const std::string name = SDL_GetScancodeName(code);
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return "Key" + name;
    return name;
}

int hostModifiers(std::uint16_t mod) {
    return ((mod & KMOD_SHIFT) != 0 ? kHostShift : 0) | ((mod & KMOD_CTRL) != 0 ? kHostCtrl : 0) |
           ((mod & KMOD_ALT) != 0 ? kHostAlt : 0) | ((mod & KMOD_GUI) != 0 ? kHostMeta : 0);
}

}  // namespace

// The host's keys (platform/kit/hostkeys.h) belong to the host; the game never sees them.
bool SdlHost::handleHostKey(const SDL_KeyboardEvent& key) {
    const std::optional<HostAction> action =
        hostActionFor(placeName(key.keysym.scancode), hostModifiers(key.keysym.mod), false);
    if (!action) return false;
    // The ghost's key is the game's while no ghost races.
    if (*action == HostAction::kGhost && !windowGhostSlot().get()) return false;
    if (key.repeat != 0) return true;
    switch (*action) {
        case HostAction::kFullscreen:
            toggleFullscreen();
            break;
        case HostAction::kScreenshot:
            saveScreenshot();
            break;
        case HostAction::kRecording: {
            // The recording is the game thread's: it saves it at its next poll or wait.
            std::lock_guard<std::mutex> hold(mutex_);
            saveRequested_ = true;
            wakeGame();
            break;
        }
        case HostAction::kScale:
            state_.scale = nextScaleMode(state_.scale);
            showNotice(std::string("Scale: ") + scaleModeName(state_.scale) + " (" +
                       hostKeyName(HostAction::kScale) + ")");
            needRender_ = true;
            break;
        case HostAction::kMute:
            state_.muted = !state_.muted;
            beeper_.setMuted(state_.muted);
            showNotice(std::string(state_.muted ? "Sound off (" : "Sound on (") +
                       hostKeyName(HostAction::kMute) + ")");
            break;
        case HostAction::kQuit:
            machineRequestForcedExit(SIGINT);
            break;
        case HostAction::kGhost: {
            bool hidden = false;
            if (toggleGhost(&hidden)) {
                showNotice(std::string(hidden ? "Ghost hidden (" : "Ghost shown (") +
                           hostKeyName(HostAction::kGhost) + ")");
                needRender_ = true;
            }
            break;
        }
    }
    return true;
}

// Without the focus the whole machine stands still: no poll or wait returns, the tick and the
// beeper stop; all goes on as it was when the focus comes back.
void SdlHost::setFocused(bool focused) {
    if (focused == focusedMain_) return;
    focusedMain_ = focused;
    beeper_.setPaused(!focused);
    std::lock_guard<std::mutex> hold(mutex_);
    focused_ = focused;
    wakeGame();
}

// Shows the frame the game's thread handed over, or the last one again where the window asks.
void SdlHost::present() {
    requireMainThread("present");
    if (!presenter_.running()) return;
    bool taken = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (framePending_) {
            std::swap(pending_, shown_);
            framePending_ = false;
            hiddenShown_ = pendingHidden_;
            taken = true;
        }
    }
    if (taken || !frameShown_) {
        presenter_.show(*shown_, state_.scale, needRender_);
        frameShown_ = true;
    } else if (needRender_) {
        presenter_.redraw(state_.scale);
    }
    needRender_ = false;
}

// The title says when the sound is off and when the game stands still for want of the focus;
// while the picture is hidden (the panic screen) it gives nothing away.
void SdlHost::showTitle() {
    requireMainThread("showTitle");
    std::string title = kHiddenTitle;
    if (!hiddenShown_) {
        std::lock_guard<std::mutex> hold(mutex_);
        title = kTitle + titleNote_;
        if (state_.muted) title += std::string(" - sound off (") + hostKeyName(HostAction::kMute) + ")";
        if (!focusedMain_) title += kStandstillSign;
    }
    if (title == shownTitle_) return;
    shownTitle_ = title;
    SDL_SetWindowTitle(window_, title.c_str());
}

// Opens the window as it was last closed (fitted to the screen), or with the largest sharp
// picture the display's usable area holds, with the presenter's renderer on it; from then on
// keys come from it.
bool SdlHost::openWindow(std::string& failure) {
    requireMainThread("openWindow");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        failure = SDL_GetError();
        return false;
    }
    if (wakeEvent_ == 0) {
        wakeEvent_ = SDL_RegisterEvents(1);
        if (wakeEvent_ == static_cast<Uint32>(-1)) wakeEvent_ = SDL_USEREVENT;
    }
    endOnLostDisplay();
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
        failure = window_ == nullptr ? SDL_GetError() : presenter_.error();
        closeWindow();
        return false;
    }
    setWindowIcon(window_);
    SDL_SetWindowMinimumSize(window_, kWidth / 2, kHeight / 2);
    SDL_StopTextInput();  // keys are read as keys, never through an input method
    gamepads_.open();
    beeper_.setMuted(state_.muted);

    focusedMain_ = true;
    beeper_.setPaused(false);
    heldKeys_ = HeldKeyFilter{};
    heldKeys_.windowGotKeyboard(Clock::now());
    frameShown_ = false;
    hiddenShown_ = false;
    shownTitle_.clear();
    std::memset(shown_->pixels, 0, sizeof shown_->pixels);
    std::lock_guard<std::mutex> hold(mutex_);
    focused_ = true;
    framePending_ = false;
    keys_.clear();
    return true;
}

void SdlHost::closeWindow() {
    requireMainThread("closeWindow");
    gamepads_.close();
    presenter_.stop();
    if (window_ != nullptr) {
        // The place SDL knows is the last one its events told: a move the desktop made just
        // before the end is read in first, or the window would open next time where it was.
        SDL_PumpEvents();
        state_.fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
        if (!state_.fullscreen) rememberWindowedPlace();
        saveWindowState(statePath_, state_);
        SDL_DestroyWindow(window_);
    }
    {
        std::lock_guard<std::mutex> hold(mutex_);
        window_ = nullptr;
        framePending_ = false;
    }
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The window's own size and place (never the fullscreen one's) are what the state file keeps.
void SdlHost::rememberWindowedPlace() { rememberWindowPlace(window_, state_); }

void SdlHost::toggleFullscreen() {
    requireMainThread("toggleFullscreen");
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
    requireMainThread("saveScreenshot");
    present();  // a frame handed over and not shown yet is the one the player is about to see
    const Frame& shot = *shown_;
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
    showNotice(writeFramePng(shot, name) ? "Screen saved to " + where
                                         : "Could not save the screen to " + where);
}

// ---- The game's thread: text ---------------------------------------------------------------------

void SdlHost::consoleBytes(const char* bytes, std::size_t length) {
    // In the window the TextScreen is drawn at the next frame; the terminal prints at once.
    if (!graphics_) terminalWrite(bytes, length);
}

// ---- The game's thread: sleeping ------------------------------------------------------------------

bool SdlHost::sleepGame(std::optional<Clock::time_point> until) {
    offerFrame();
    beeper_.catchUp();
    const int timeout = millisecondsUntil(until);
    if (timeout != 0) waitForFds(gameWakeFd_, timeout);
    emptyEventFd(gameWakeFd_);
    return !until || Clock::now() < *until;
}

SdlHost::Clock::time_point SdlHost::refreshAtOrAfter(Clock::time_point moment) const {
    if (moment <= refreshEpoch_) return refreshEpoch_;
    const auto intervals = (moment - refreshEpoch_ + refreshInterval_ - Clock::duration(1)) / refreshInterval_;
    return refreshEpoch_ + intervals * refreshInterval_;
}

bool SdlHost::keyBuffered() {
    std::lock_guard<std::mutex> hold(mutex_);
    return !keys_.empty();
}

void SdlHost::runGameRequests() {
    bool save = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        std::swap(save, saveRequested_);
    }
    if (save && recordingSaver_) recordingSaver_();
}

bool SdlHost::standStillWithoutFocus() {
    bool waited = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (focused_) break;
        }
        waited = true;
        sleepGame(nextBlinkChange());
        runGameRequests();
        machineCheckForcedExit();
    }
    if (waited) restartPollSchedule();
    return waited;
}

void SdlHost::restartPollSchedule() { nextPoll_ = Clock::now() + kPoll; }

// One poll. The polls run on their schedule, but the game's thread sleeps only to the refresh at
// or after the poll's end: the polls that came due by then run one after the other, and their
// result is shown at that refresh, as soon as it could have been seen anyway. A key ends the
// poll at once.
bool SdlHost::keyWaiting() {
    if (!graphics_) {
        machineCheckForcedExit();
        return false;
    }
    runGameRequests();
    Clock::time_point now = Clock::now();
    if (now - nextPoll_ > kPollsBehindLimit * kPoll) nextPoll_ = now;
    const bool aheadOfClock = nextPoll_ - now > kPollsAheadLimit * kPoll;
    if (now < nextPoll_ && (aheadOfClock || !keyBuffered())) {
        const Clock::time_point wake = refreshAtOrAfter(nextPoll_);
        while (sleepGame(wake)) {
            runGameRequests();
            machineCheckForcedExit();
            if (!aheadOfClock && keyBuffered()) break;
        }
    }
    nextPoll_ += kPoll;
    machineCheckForcedExit();
    standStillWithoutFocus();
    return keyBuffered();
}

KeyPress SdlHost::takeKey() {
    if (!graphics_) return terminalReadKey();
    return waitForWindowKey();
}

KeyPress SdlHost::takeConsoleKey() { return takeKey(); }

KeyPress SdlHost::waitForWindowKey() {
    runGameRequests();
    machineCheckForcedExit();
    bool waited = standStillWithoutFocus();
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (!keys_.empty() && focused_) {
                if (waited) restartPollSchedule();
                return keyForGame(keys_.pop(), readingName_.load());
            }
        }
        waited = true;
        sleepGame(nextBlinkChange());
        runGameRequests();
        machineCheckForcedExit();
        standStillWithoutFocus();
    }
}

void SdlHost::nameEntry(bool active) {
    readingName_.store(active);
    postToMain([this, active] { gamepads_.setNameEntry(active); });
}

// ---- The game's thread: the frame -----------------------------------------------------------------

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

// While blinking text is shown, a sleep ends where it changes; otherwise the picture changes
// only with the game.
std::optional<SdlHost::Clock::time_point> SdlHost::nextBlinkChange() const {
    if (!graphics_ || !blinkingTextShown()) return std::nullopt;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - blinkEpoch_);
    return blinkEpoch_ +
           std::chrono::milliseconds((ms.count() / kBlinkHalfPeriodMs + 1) * kBlinkHalfPeriodMs);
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

// Composes a changed frame on the game's thread, which alone may read the planes and the text
// screen, and hands it to the main thread without waiting for it; a frame it has not taken yet
// is replaced by the newer one.
void SdlHost::offerFrame() {
    if (!graphics_) return;
    const bool phase = blinkPhase();
    if (!frameChanged(phase)) {
        if (redrawWanted_) postToMain([this] { needRender_ = true; });
        redrawWanted_ = false;
        return;
    }
    redrawWanted_ = false;  // the frame is drawn with everything beside it
    composeFrame(*composing_, phase);
    std::memcpy(shownPlanes_.get(), &gPlaneScreen, sizeof gPlaneScreen);
    shownTextChanges_ = gTextScreen.changeCount();
    shownBlinkPhase_ = phase;
    shownOnce_ = true;
    std::lock_guard<std::mutex> hold(mutex_);
    std::swap(composing_, pending_);
    framePending_ = true;
    pendingHidden_ = gPlaneScreen.hidden;
    wakeMainLocked();
}

// ---- The game's thread: the window -----------------------------------------------------------------

void SdlHost::graphicsOn() {
    graphicsEntered_ = true;
    if (graphics_) return;
    std::string failure;
    bool opened = false;
    callOnMain([&] { opened = openWindow(failure); });
    if (!opened) {
        std::fprintf(stderr, "meridoka: cannot open the window (%s)\n", failure.c_str());
        machineExit(1);
    }
    graphics_ = true;
    // Keys typed on the terminal while the data files loaded stay in the machine's key buffer,
    // as they would have: with no title one of them passes the high-score screen. Nor are they
    // left behind for the shell to read after the game.
    for (KeyPress key : terminalTakeTypedKeys()) {
        std::lock_guard<std::mutex> hold(mutex_);
        keys_.push(key);
    }
    shownOnce_ = false;
    blinkEpoch_ = Clock::now();
    refreshEpoch_ = Clock::now();
    callOnMain([this] {
        SDL_DisplayMode mode{};
        const int display = SDL_GetWindowDisplayIndex(window_);
        refreshInterval_ = std::chrono::microseconds(16667);
        if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0) {
            refreshInterval_ = std::chrono::microseconds(1000000 / mode.refresh_rate);
        }
    });
    restartPollSchedule();
    offerFrame();
}

void SdlHost::graphicsOff() {
    // Without a terminal the window stays: the farewell is shown there.
    if (!graphics_ || windowOnly_) return;
    callOnMain([this] { closeWindow(); });
    graphics_ = false;
    std::lock_guard<std::mutex> hold(mutex_);
    keys_.clear();
    focused_ = true;
}

// ---- Without a terminal ---------------------------------------------------------------------

void SdlHost::runInWindowOnly() {
    windowOnly_ = true;
    graphicsOn();
    graphicsEntered_ = false;
}

// An error at start-up (the game has not reached its graphics yet) would flash past as the window
// closes: it stays until a key, the close button or a signal. Q and the ends in play do not wait.
void SdlHost::beforeExit(int status) {
    if (!windowOnly_ || !graphics_ || graphicsEntered_ || status == 0) return;
    if (machineForcedExitPending()) return;
    waitForKeyOrClose();
}

void SdlHost::waitForKeyOrClose() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        keyOrCloseWanted_ = true;
        keyOrCloseSeen_ = false;
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (keyOrCloseSeen_) break;
        }
        if (machineForcedExitPending()) break;
        sleepGame(nextBlinkChange());
    }
    std::lock_guard<std::mutex> hold(mutex_);
    keyOrCloseWanted_ = false;
}

// ---- Sound ------------------------------------------------------------------------------------

void SdlHost::beeperSetTone(unsigned hz) { beeper_.setTone(hz); }

// The device is opened by the main thread; the tick runs from its sample clock while an effect
// plays, and from the steady clock without a device.
void SdlHost::soundStart(SoundTick tick) {
    std::string failure;
    bool device = false;
    callOnMain([&] {
        beeper_.closeDevice();
        device = beeper_.openDevice(failure);
    });
    if (!device && !reportedNoDevice_) {
        std::fprintf(stderr, "meridoka: no sound device (%s), playing without sound\n",
                     !failure.empty() ? failure.c_str() : "unknown reason");
        reportedNoDevice_ = true;
    }
    beeper_.start(tick, device);
}

void SdlHost::soundStop() {
    beeper_.stop();
    callOnMain([this] { beeper_.closeDevice(); });
}

// Sleeps until the effect has ended: its last tick wakes the game's thread.
void SdlHost::soundWaitUntil(bool (*done)()) {
    bool waited = false;
    for (;;) {
        runGameRequests();
        machineCheckForcedExit();
        if (graphics_ && standStillWithoutFocus()) waited = true;
        beeper_.catchUp();
        if (done() || !beeper_.running()) break;
        waited = true;
        sleepGame(nextBlinkChange());
    }
    if (waited && graphics_) restartPollSchedule();
}

// ---- Clock and the end ------------------------------------------------------------------------

void SdlHost::localTime(std::tm* out) {
    std::time_t now = std::time(nullptr);
    localtime_r(&now, out);
}

std::int64_t SdlHost::timeSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The main thread closes the window and SDL, then stands still for good: the game's thread
// ends the process.
void SdlHost::shutdown() {
    beeper_.stop();
    bool park = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        park = mainLoopRunning_ && std::this_thread::get_id() != mainThread_;
    }
    callOnMain([this, park] {
        beeper_.closeDevice();
        closeWindow();
        SDL_Quit();
        if (park) {
            {
                std::lock_guard<std::mutex> hold(mutex_);
                ++jobsRun_;
            }
            jobDone_.notify_all();
            parkMainThread();
        }
    });
    graphics_ = false;
    terminalRestore();
}

// ---- For the recordings -------------------------------------------------------------------

std::optional<KeyPress> SdlHost::takeBufferedKey() {
    runGameRequests();
    std::lock_guard<std::mutex> hold(mutex_);
    if (keys_.empty()) return std::nullopt;
    return keys_.pop();
}

void SdlHost::idle(std::chrono::milliseconds duration) {
    const Clock::time_point until = Clock::now() + duration;
    while (sleepGame(earliest(until, nextBlinkChange()))) {
        runGameRequests();
        machineCheckForcedExit();
    }
    machineCheckForcedExit();
    standStillWithoutFocus();
}

void SdlHost::setTitleNote(const std::string& note) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        titleNote_ = note.empty() ? "" : " - " + note;
    }
    wakeMain();
}
