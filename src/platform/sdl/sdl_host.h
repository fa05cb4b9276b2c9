// The window host: the game's machine on a Linux desktop. A terminal phase before and after
// graphics (stdout and the terminal's keyboard), a window in between (SDL video shown by a
// presenting thread, the keyboard as the player's layout types, gamepads), and the beeper on an
// SDL audio device whose sample clock drives the 1 kHz sound tick.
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
// machine's byte order; every 48 samples one tick. Without a device, a thread on the steady
// clock ticks once per elapsed millisecond instead.
class Beeper {
public:
    static constexpr int kSampleRate = kBeeperSampleRate;
    static constexpr int kSamplesPerTick = kSampleRate / 1000;

    ~Beeper() { stop(); }
    void start(SoundTick tick);
    void stop();
    bool running() const { return running_; }
    void setTone(unsigned hz) { toneHz_.store(hz, std::memory_order_relaxed); }
    void setMuted(bool muted) { muted_.store(muted); }
    bool muted() const { return muted_.load(); }
    // While paused the tick stands still and the beeper is silent.
    void setPaused(bool paused);

private:
    static void audioCallback(void* self, Uint8* stream, int length);
    void fill(std::int16_t* samples, int count);
    void tickThread();

    SoundTick tick_ = nullptr;
    bool running_ = false;
    bool paused_ = false;
    SDL_AudioDeviceID device_ = 0;
    bool audioInitialised_ = false;
    bool reportedNoDevice_ = false;
    std::atomic<unsigned> toneHz_{0};
    std::atomic<bool> muted_{false};

    // Synthesis state, touched only by the audio callback.
    int sampleInTick_ = 0;
    BeeperVoice voice_;

    // The clock thread used when there is no audio device.
    std::thread thread_;
    std::mutex threadMutex_;
    std::condition_variable threadWake_;
    bool threadStop_ = false;
    bool threadPaused_ = false;
};

// ---- The host -------------------------------------------------------------------------------
class SdlHost final : public Host {
public:
    SdlHost();
    ~SdlHost() override;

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
    void commandLineRefused(const char* argument) override;  // desktop.cpp
    void beforeExit(int status) override;
    void shutdown() override;

    // For the recordings (replay.cpp): F8 calls the saver; a replay reads the player's keys
    // without a poll, idles with the window alive, and notes itself in the window's title.
    void setRecordingSaver(std::function<void()> saver) { recordingSaver_ = std::move(saver); }
    std::optional<KeyPress> takeBufferedKey();
    void idle(std::chrono::milliseconds duration);
    void setTitleNote(const std::string& note);
    bool graphicsShown() const { return graphics_; }
    // The whole run in the window: it opens now, shows the text phase's TextScreen and takes
    // the console's keys; an error at start-up stays on screen until a key or the close button.
    void runInWindowOnly();

private:
    using Clock = std::chrono::steady_clock;

    KeyPress waitForWindowKey();
    void pumpEvents();
    void handleEvent(const SDL_Event& event);
    bool handleHostKey(const SDL_KeyboardEvent& key);
    void setFocused(bool focused);
    // Sleeps until an event arrives or the timeout passes, then handles what came.
    void waitEvents(int timeoutMs);
    // Milliseconds a wait may sleep before a frame must be shown (a pending change or blink).
    int idleTimeoutMs();
    void presentIfDue();
    bool frameChanged(bool blinkPhase) const;
    bool blinkingTextShown() const;
    bool blinkPhase() const;
    void showTitle();
    void saveScreenshot();
    void toggleFullscreen();
    void rememberWindowedPlace();
    void restartPollSchedule();
    void openWindow();
    void closeWindow();
    // A key press that passed the held-key filter: a host key, or a key for the game.
    void acceptKeyDown(const SDL_KeyboardEvent& key);
    // Adds the presses that are due by now: kept-back keys and a pad's held directions.
    void takeDueKeys();
    // Puts a press in the key buffer (a press that finds it full is lost).
    void bufferKey(KeyPress key);
    void waitForKeyOrClose();

    bool graphics_ = false;   // the window is open and the keys come from it
    bool windowOnly_ = false;
    bool graphicsEntered_ = false;   // the game has switched graphics on at least once
    bool focused_ = true;
    SDL_Window* window_ = nullptr;
    Presenter presenter_;
    KeyBuffer keys_;
    HeldKeyFilter heldKeys_;
    Gamepads gamepads_;
    std::atomic<bool> readingName_{false};

    // The window's own state (size, place, fullscreen, scale, mute), kept between runs.
    std::string statePath_;
    WindowState state_;
    int shownTitleSigns_ = -1;  // the signs the window's title shows, -1 before the first

    Clock::time_point nextPoll_{};
    Clock::duration refreshInterval_ = std::chrono::microseconds(16667);
    Clock::time_point nextCompare_{};
    bool keyTaken_ = false;  // since the planes were last compared
    Clock::time_point blinkEpoch_{};
    bool needRender_ = false;

    // What the window shows now, to know when the screen changed.
    std::unique_ptr<Frame> frame_;
    std::unique_ptr<PlaneScreen> shownPlanes_;
    std::uint64_t shownTextChanges_ = 0;
    bool shownBlinkPhase_ = true;
    bool shownOnce_ = false;

    Beeper beeper_;
    std::function<void()> recordingSaver_;
    std::string titleNote_;
};
