// Watching a recording again on a machine that shows it (the window, the page): the machine
// shows, sounds and paces the game while the recording's script gives its keys and its clock.
// What the player types only steers the replay: 1, 2, 4 and 8 set the speed, Q and ESC end it,
// any other key pauses and goes on; the machine's title or note tells the speed and the pause.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/replay/forwarding_host.h"

// What the replay needs of the machine that shows it, beyond its services as a host.
class ReplayScreen {
public:
    virtual ~ReplayScreen() = default;
    // A key the player typed, taken without a poll of the game's.
    virtual std::optional<KeyPress> takeSteeringKey() = 0;
    // Keeps the picture and the sound going and waits for the player at most `most` (nothing:
    // until the player does something).
    virtual void idle(std::optional<std::chrono::milliseconds> most) = 0;
    // The replay's note: "REPLAY", its speed, "(paused)", "(end)".
    virtual void setReplayNote(const std::string& note) = 0;
    // Whether the last picture stays until a key when the recording has run out.
    virtual bool keepsLastPicture() const = 0;
};

class WatchingHost final : public ForwardingHost {
public:
    // `shown` is the machine's host, `screen` the same machine's replay part, `script` the
    // recording's script machine. `trailingPolls` are the polls of the wait the recording ends
    // with, which the script machine leaves out: played too, the replay ends on the picture the
    // player saw when the recording was saved.
    WatchingHost(Host& shown, ReplayScreen& screen, Host& script, std::int64_t trailingPolls = 0);

    // What the game prints is shown; the script has no use for it.
    void consoleBytes(const char* bytes, std::size_t length) override { shown_.consoleBytes(bytes, length); }
    bool keyWaiting() override;
    KeyPress takeKey() override;
    KeyPress takeConsoleKey() override;
    void nameEntry(bool active) override { shown_.nameEntry(active); }
    void graphicsOn() override;
    void graphicsOff() override;
    void beeperSetTone(unsigned hz) override { shown_.beeperSetTone(hz); }
    void soundStart(SoundTick tick) override { shown_.soundStart(tick); }
    void soundStop() override { shown_.soundStop(); }
    // The effect plays out on the machine; then the script passes the end of the wait.
    void soundWaitUntil(bool (*done)()) override;
    // The clock and the results are the script's (inherited); a replay keeps no recording.
    void beforeExit(int status) override { shown_.beforeExit(status); }
    void shutdown() override;

private:
    using Clock = std::chrono::steady_clock;

    void pace();
    void waitForNextEvent();
    Clock::duration steer();
    void idleFor(Clock::duration duration);
    [[noreturn]] void endOfRecording();
    void showNote();

    Host& shown_;
    ReplayScreen& screen_;
    std::int64_t trailingPolls_;
    std::int64_t pollsAfterEnd_ = 0;
    int speed_ = 1;
    int pollsInStep_ = 0;
    bool paused_ = false;
};

// The wait a recording's script ends with, in polls (0 when its last token is an event).
std::int64_t trailingWaitOfScript(const std::string& script);
