// The page host: the game's machine in a browser. The game runs on the page's own thread and
// gives the browser its turn at every wait (Asyncify's sleep, woken at once by a key, a touch or
// a pad); the picture goes to a canvas, the beeper to an AudioWorklet, the player's files to the
// browser's storage. The whole run is shown in the page, text phase and farewell included.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "machine/host.h"
#include "machine/planescreen.h"
#include "platform/kit/beeperwave.h"
#include "platform/kit/frame.h"
#include "platform/kit/hostkeys.h"
#include "platform/kit/keybuffer.h"
#include "platform/web/pad.h"

class WebHost final : public Host {
public:
    WebHost();
    ~WebHost() override;

    void consoleBytes(const char* bytes, std::size_t length) override;
    bool keyWaiting() override;
    void quietPolls(int polls) override { quietPolls_ = polls; }
    KeyPress takeKey() override;
    void nameEntry(bool active) override;
    void graphicsOn() override;
    void graphicsOff() override;
    void beeperSetTone(unsigned hz) override;
    void soundStart(SoundTick tick) override;
    void soundStop() override;
    void soundWaitUntil(bool (*done)()) override;
    void localTime(std::tm* out) override;
    std::int64_t timeSeconds() override;
    void rankingRead(const char* path) override;
    void rankingWritten(const char* path, const RankedResult* rows, int count) override;
    void beforeExit(int status) override;
    void shutdown() override;

    // ---- From the page (page.js, through the exported functions of main.cpp) ----
    // A key went down: KeyboardEvent.code and .key, and the modifiers (kShift ...). True when
    // the game or the host took it (the page then keeps the browser from acting on it).
    static constexpr int kShift = kHostShift, kCtrl = kHostCtrl, kAlt = kHostAlt, kMeta = kHostMeta;
    static constexpr int kRepeat = 16;
    bool keyDown(const std::string& code, const std::string& key, int modifiers);
    void setMuted(bool muted) { muted_ = muted; }
    // A machine key press from the touch buttons or the on-screen keyboard.
    void machineKey(KeyPress key);
    // The pads' state: the buttons held (bit i: button i of the standard mapping) and the
    // left stick.
    void padState(std::uint32_t buttons, double stickX, double stickY);
    void padsConnected(int count);
    // The page has put the canvas on screen (or was resized): the next frame is drawn again.
    void redraw();
    // The page was hidden (another tab, a minimised browser) or shown again.
    void setVisible(bool visible);

    // For the recordings and replays: F8 has the saver called at the game's next wait (the
    // game's own stack: saving writes files, which waits for the browser's storage); a replay
    // takes the player's keys without a poll and waits with the page alive.
    void setRecordingSaver(std::function<void()> saver) { recordingSaver_ = std::move(saver); }
    bool takeBufferedKey(KeyPress* key);
    // Waits with the page alive for the milliseconds (negative: for ever), or until a key comes.
    void idle(double milliseconds);
    void setReplayNote(const std::string& note);
    const std::string& scorePath() const { return scorePath_; }

private:
    // Gives the browser its turn for up to `milliseconds` (negative: until woken). Keys, touches,
    // pads and the page's own calls wake it early; what they asked of the game's own stack (F8)
    // is done before it returns.
    void sleep(double milliseconds);
    // While the page is hidden the machine stands still: no poll or wait returns, the beeper's
    // clock stops. True when it stood still (the polls then start again from now).
    bool standStillWhileHidden();
    // What a wait may sleep at most before the screen, the sound or a pad needs the game's
    // thread again (negative: nothing does).
    double nextDeadline(double now);
    void presentIfChanged();
    bool frameChanged(bool blinkPhase) const;
    bool blinkingTextShown() const;
    bool blinkPhase(double now) const;
    // Runs the sound ticks that have come due on the sound clock and sends their samples.
    void runSoundTicks();
    bool hostKey(const std::string& code, int modifiers);
    void saveScreenshot();
    void bufferKey(KeyPress key);

    KeyBuffer keys_;
    bool readingName_ = false;
    bool graphics_ = false;
    double nextPoll_ = 0;        // milliseconds on the page's clock
    int quietPolls_ = 0;         // the game's hint for the coming polls (pollsWithoutChange)
    double quietUntil_ = -1e9;   // the time of the last poll slept through
    double keyArrived_ = 0;      // when the oldest buffered key came
    bool visible_ = true;
    double hiddenSince_ = 0;
    double blinkEpoch_ = 0;
    bool redraw_ = true;

    std::unique_ptr<Frame> frame_;
    std::unique_ptr<PlaneScreen> shownPlanes_;
    std::uint64_t shownTextChanges_ = 0;
    bool shownBlinkPhase_ = true;
    bool shownOnce_ = false;
    bool blinkingShown_ = false;  // whether the shown text screen has blinking text
    std::unique_ptr<std::uint32_t[]> rgba_;  // the shown frame as the canvas takes it

    // The beeper: the tick runs on the page's clock, one millisecond at a time, each followed
    // by its 48 samples, which go to the page's audio worklet.
    SoundTick tick_ = nullptr;
    double soundEpoch_ = 0;
    std::int64_t ticksRun_ = 0;
    bool soundIdle_ = false;  // silence reported and died away: ticks may be left out
    unsigned toneHz_ = 0;
    bool muted_ = false;
    BeeperVoice voice_;

    PadMapper pads_;
    int padCount_ = 0;

    std::function<void()> recordingSaver_;
    bool recordingAsked_ = false;  // F8 was pressed: the saver runs when the sleep ends
    std::string scorePath_;
};
