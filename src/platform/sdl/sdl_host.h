// The window host: the game's machine on a Linux desktop. A terminal phase before and after
// graphics (stdout and the terminal's keyboard), a window in between (SDL video, the keyboard as
// the player's layout types, gamepads), and the beeper on an SDL audio device whose sample clock
// drives the 1 kHz sound tick.
//
// Two threads: the main thread owns SDL (the window, its events, the renderer and presenting,
// the sound device) and never runs game code; the game runs on a thread of its own and reaches
// the window only through this host, which hands requests, frames and keys across under one
// lock. The main thread sleeps until input, a request of the game's or a due host timer; the
// game's thread sleeps until a key, a signal, the refresh its polls came due for, or the end of
// an effect it waits for.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <string>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/kit/beeperwave.h"
#include "machine/host.h"
#include "platform/kit/frame.h"
#include "platform/kit/keybuffer.h"
#include "platform/kit/keyboard.h"
#include "machine/planescreen.h"
#include "platform/sdl/gamepad.h"
#include "platform/sdl/held_keys.h"
#include "platform/sdl/keymap.h"
#include "platform/sdl/presenter.h"
#include "platform/sdl/window_state.h"

// ---- The terminal phase (terminal.cpp) -----------------------------------------------------
// Prints what the game wrote, as UTF-8, re-emitting only harmless escape sequences (clear,
// locate, colours, erase line) and the control bytes CR, LF, TAB and BS.
void terminalWrite(const char* bytes, std::size_t length);
// The console wait on the terminal: one key read without echo (raw mode only for the read), or
// the next byte of stdin when it is no terminal. End of input gives a key that types nothing.
KeyPress terminalReadKey();
// The keys typed on the terminal and not read yet (while the data files loaded), oldest first,
// without waiting; none when stdin is no terminal. A key that sends several bytes (a cursor key,
// a UTF-8 character) is one press that types nothing.
std::vector<KeyPress> terminalTakeTypedKeys();
// Puts the terminal back as it was found (a raw read in progress, colours left set).
void terminalRestore();
// Restores the terminal also when the program is ended by a signal the game does not catch.
void terminalInstallEndHandlers();

// ---- Desktop manners (desktop.cpp) ----------------------------------------------------------
struct StartOptions {
    bool windowOnly = false;   // no terminal to talk to: the whole run happens in the window
    bool needsDisplay = true;  // false for the game's help pages, which only print
};
// Answers --help and --version (status 0) and takes --window out of the arguments, leaving the
// game's own; tells a start without a terminal (stdin /dev/null or closed) as --window does.
// The game's help pages ("/?" or "-?" in the first argument) are printed on stdout and need no
// display, unless --window asks for them in the window.
StartOptions takeStartOptions(int& argc, char** argv);
// Ends the program with status 1 and SDL's reason on stderr when no window can be shown (called
// once the host has told SDL to leave the signals alone).
void requireDisplay();
// Gives the window the game's icon (the same picture as the installed icons).
void setWindowIcon(SDL_Window* window);
// What the window adds to the game's message about a score file that does not read: the file,
// and the backup beside it (a backup that reads would have been read in its place).
std::string unreadableRankingNotice(const std::string& path);

// ---- The beeper (sound.cpp) ---------------------------------------------------------------
// The sound output: an SDL audio device at 48000 Hz mono, signed 16-bit samples in the
// machine's byte order; while an effect plays, every 48 samples one tick. Without a device, a
// thread on the steady clock ticks once per elapsed millisecond instead. Where nothing sounds no
// tick is given at all: the game's thread catches the step cycle up by the clock before it
// sleeps (catchUp), and only when that finds an effect playing do the ticks run again. A device
// that has been silent for kDeviceRest is closed, and opened again for the next effect, which
// starts with the device's first tick.
//
// Threads: start, stop, catchUp and the waits are the game thread's; the SDL calls (openDevice,
// closeDevice, serviceDevice) the main thread's; the ticks come from SDL's audio thread or the
// beeper's own. The tick is only ever called with lock_ held, so one tick runs at a time.
class Beeper {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kSampleRate = kBeeperSampleRate;
    static constexpr int kSamplesPerTick = kSampleRate / 1000;
    static constexpr auto kDeviceRest = std::chrono::seconds(3);

    ~Beeper();
    // Called when an effect has ended (the game's effect wait wakes) and when the device should
    // be opened or closed (the main thread wakes); from any thread, never with lock_ held.
    void setWakers(std::function<void()> effectEnded, std::function<void()> deviceWanted);

    // ---- The game thread
    // Starts the tick: the step cycle counts from now. device: whether a device could be opened.
    void start(SoundTick tick, bool device);
    // No tick is called after this returns.
    void stop();
    bool running() const;
    // Before the game's thread sleeps: passes the milliseconds since the last tick in one call
    // and, if an effect is playing, lets the ticks run on.
    void catchUp();
    // Whether an effect is being ticked now (it has not been found silent since).
    bool sounding() const;
    void setTone(unsigned hz) { toneHz_.store(hz, std::memory_order_relaxed); }

    // ---- The main thread
    // Opens the device (SDL's audio started first); false with SDL's reason.
    bool openDevice(std::string& failure);
    // Closes the device and SDL's audio.
    void closeDevice();
    // Opens the device when an effect wants it, rests it after kDeviceRest of silence; returns
    // when it must be looked at again, if ever.
    std::optional<Clock::time_point> serviceDevice(Clock::time_point now);
    void setMuted(bool muted) { muted_.store(muted); }
    bool muted() const { return muted_.load(); }
    // While paused the tick stands still and the beeper is silent.
    void setPaused(bool paused);

private:
    // Who gives the ticks: nobody (silence), the device, the clock's thread, or nobody until
    // the resting device is open again.
    enum class Ticker { None, Device, Thread, Waiting };
    static void audioCallback(void* self, Uint8* stream, int length);
    void fill(std::int16_t* samples, int count);
    void tickThread();
    // With lock_ held: an effect plays; the device ticks it, or the thread until the device is
    // back. Returns whether the main thread must open the device.
    bool startTicks();
    // With lock_ held: the clock's thread gives the ticks.
    void startThreadTicks();
    // With lock_ held: one tick of `elapsed` milliseconds; false when the effect has ended.
    bool tickOnce(std::int64_t elapsed);
    static std::int64_t nowMs();

    mutable std::mutex lock_;
    std::condition_variable threadWake_;
    SoundTick tick_ = nullptr;
    Ticker ticker_ = Ticker::None;
    bool paused_ = false;
    bool threadStop_ = false;
    bool deviceAvailable_ = false;  // a device was found at the start
    bool deviceOpen_ = false;       // the main thread's: a device is open now
    bool deviceClosing_ = false;    // the device is being closed: its callback ticks no more
    std::int64_t lastTickMs_ = 0;   // the millisecond of the steady clock the last tick stood for
    Clock::time_point silentSince_{};
    std::function<void()> effectEnded_;
    std::function<void()> deviceWanted_;

    SDL_AudioDeviceID device_ = 0;  // the main thread's
    bool audioInitialised_ = false;
    std::atomic<unsigned> toneHz_{0};
    std::atomic<bool> muted_{false};

    // Synthesis state, touched only by the audio callback.
    int sampleInTick_ = 0;
    BeeperVoice voice_;

    std::thread thread_;  // the clock's ticks, started when first needed
};

// ---- The host -------------------------------------------------------------------------------
class SdlHost final : public Host {
public:
    SdlHost();
    ~SdlHost() override;

    // Runs game() on a thread of its own, the game's end being machineExit(game()), and the
    // window's events on this one, the main thread, to the end of the program.
    [[noreturn]] void run(std::function<int()> game);

    // ---- Called on the game's thread (the Host interface and the recordings' services)
    void consoleBytes(const char* bytes, std::size_t length) override;
    bool keyWaiting() override;
    KeyPress takeKey() override;
    KeyPress takeConsoleKey() override;
    void nameEntry(bool active) override;
    // Whether the game is reading a name now (the name entry); safe from any thread.
    bool readingName() const { return readingName_.load(); }
    void graphicsOn() override;
    void graphicsOff() override;
    void beeperSetTone(unsigned hz) override;
    void soundStart(SoundTick tick) override;
    void soundStop() override;
    void soundWaitUntil(bool (*done)()) override;
    void localTime(std::tm* out) override;
    std::int64_t timeSeconds() override;
    void rankingUnreadable(const char* path) override;  // desktop.cpp
    void showWhileWaiting() override { offerFrame(); }  // the start-up's lines, the notice
    void commandLineRefused(const char* argument) override;  // desktop.cpp
    void beforeExit(int status) override;
    void shutdown() override;

    // For the recordings (replay.cpp): F8 calls the saver (on the game's thread); a replay
    // reads the player's keys without a poll, idles with the window alive, and notes itself in
    // the window's title.
    void setRecordingSaver(std::function<void()> saver) { recordingSaver_ = std::move(saver); }
    std::optional<KeyPress> takeBufferedKey();
    void idle(std::chrono::milliseconds duration);
    void setTitleNote(const std::string& note);
    bool graphicsShown() const { return graphics_; }
    // The window draws itself again (the ghost beside the picture changed), with the game's
    // next frame when its picture changed too, so that both are drawn in one; on the game's
    // thread, before it next sleeps.
    void redrawSoon() { redrawWanted_ = true; }

    // On the main thread before run(): the whole run in the window. It opens now, shows the text
    // phase's TextScreen and takes the console's keys; an error at start-up stays on screen
    // until a key or the close button.
    void runInWindowOnly();

private:
    using Clock = std::chrono::steady_clock;

    // ---- Between the threads
    // Runs job on the main thread and waits until it has run (at once when called there).
    void callOnMain(const std::function<void()>& job);
    // Has job run on the main thread soon, without waiting.
    void postToMain(std::function<void()> job);
    // With mutex_ held: the main thread looks at its jobs, frames and timers again.
    void wakeMainLocked();
    void wakeMain();
    void wakeGame();

    // ---- The game's thread
    // Sleeps until `until` (for ever without), a signal, or wakeGame(); returns false when the
    // time ran out. What the game drew goes to the screen and the sound catches up first.
    bool sleepGame(std::optional<Clock::time_point> until);
    // The frame as the game left it, handed to the main thread if it changed.
    void offerFrame();
    bool frameChanged(bool blinkPhase) const;
    bool blinkingTextShown() const;
    bool blinkPhase() const;
    std::optional<Clock::time_point> nextBlinkChange() const;
    Clock::time_point refreshAtOrAfter(Clock::time_point moment) const;
    // The presses the main thread buffered, and the requests it passed on (F8).
    bool keyBuffered();
    void runGameRequests();
    // Without the focus no poll or wait returns; true if it waited.
    bool standStillWithoutFocus();
    KeyPress waitForWindowKey();
    void restartPollSchedule();
    void waitForKeyOrClose();

    // ---- The main thread
    // SDL's window, renderer and events are the main thread's alone: each function below that
    // calls them first ends the program, saying so, when another thread got there.
    void requireMainThread(const char* what) const;
    [[noreturn]] void mainLoop();
    [[noreturn]] void parkMainThread();
    void waitForEvents(std::optional<Clock::time_point> until);
    void handleEvent(const SDL_Event& event);
    bool handleHostKey(const SDL_KeyboardEvent& key);
    void setFocused(bool focused);
    void present();
    void showTitle();
    void saveScreenshot();
    void toggleFullscreen();
    void rememberWindowedPlace();
    // Opens the window; false with the reason in `failure`.
    bool openWindow(std::string& failure);
    void closeWindow();
    // A key press that passed the held-key filter: a host key, or a key for the game.
    void acceptKeyDown(const SDL_KeyboardEvent& key);
    // Adds the presses that are due by now: kept-back keys and a pad's held directions.
    void takeDueKeys();
    // When a kept-back key, a pad's repeat or a pad read is due, if ever.
    std::optional<Clock::time_point> nextInputDue();
    // Puts a press in the key buffer (a press that finds it full is lost) and wakes the game.
    void bufferKey(KeyPress key);

    // ---- The game thread's own
    bool graphics_ = false;          // the window is open and the keys come from it
    bool windowOnly_ = false;        // set before the game's thread starts
    bool graphicsEntered_ = false;   // the game has switched graphics on at least once
    std::atomic<bool> readingName_{false};
    Clock::time_point nextPoll_{};
    Clock::time_point refreshEpoch_{};
    Clock::duration refreshInterval_ = std::chrono::microseconds(16667);
    Clock::time_point blinkEpoch_{};
    std::unique_ptr<Frame> composing_;
    std::unique_ptr<PlaneScreen> shownPlanes_;
    std::uint64_t shownTextChanges_ = 0;
    bool shownBlinkPhase_ = true;
    bool shownOnce_ = false;
    bool redrawWanted_ = false;      // redrawSoon: drawn with the next frame, or alone
    std::function<void()> recordingSaver_;
    bool reportedNoDevice_ = false;
    int gameWakeFd_ = -1;  // an eventfd: readable when the main thread (or the beeper) wakes it

    // ---- Shared, under mutex_
    std::mutex mutex_;
    std::condition_variable jobDone_;
    std::vector<std::function<void()>> jobs_;
    std::uint64_t jobsPosted_ = 0;
    std::uint64_t jobsRun_ = 0;
    KeyBuffer keys_;
    bool focused_ = true;
    bool saveRequested_ = false;       // F8: the game's thread saves the recording
    bool keyOrCloseWanted_ = false;    // the start-up error waits for a key or the close
    bool keyOrCloseSeen_ = false;
    std::unique_ptr<Frame> pending_;   // a frame handed over and not taken yet
    bool framePending_ = false;
    bool pendingHidden_ = false;
    std::string titleNote_;
    bool mainWaitsOnSdl_ = false;      // the main thread sleeps in SDL's event wait
    bool mainWakePosted_ = false;      // an SDL event to wake it is on its way
    const std::thread::id mainThread_ = std::this_thread::get_id();  // the host's maker's
    bool mainLoopRunning_ = false;

    // ---- The main thread's own
    int mainWakeFd_ = -1;  // an eventfd: readable when the game's thread wants the main thread
    SDL_Window* window_ = nullptr;
    Presenter presenter_;
    HeldKeyFilter heldKeys_;
    Gamepads gamepads_;
    bool focusedMain_ = true;
    bool hiddenShown_ = false;   // the frame shown is of a hidden picture
    bool needRender_ = false;
    std::unique_ptr<Frame> shown_;   // the frame on the screen
    bool frameShown_ = false;
    std::string statePath_;
    WindowState state_;
    std::string shownTitle_;
    Uint32 wakeEvent_ = 0;

    // Shared by its own rules (see Beeper).
    Beeper beeper_;
};
