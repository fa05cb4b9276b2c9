// Recording every game in the window and watching a recording again.
#include "platform/sdl/replay.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "flow/flow.h"
#include "machine/files.h"
#include "platform/headless/headless.h"
#include "platform/replay/check.h"
#include "platform/replay/recorder.h"
#include "machine/places.h"
#include "platform/sdl/notice.h"
#include "platform/sdl/sdl_host.h"
#include "server/client/hosts.h"

namespace {

// ---- Recording ---------------------------------------------------------------------------------

std::vector<std::string> commandLine(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

// ---- Watching ------------------------------------------------------------------------------------

// Between the game and two machines: the window shows, sounds and paces the game, the recording's
// script gives its keys and its clock. Whatever the player types steers the replay instead.
class ReplayHost final : public ForwardingHost {
public:
    ReplayHost(SdlHost& window, Host& script) : ForwardingHost(script), window_(window) {
        showTitle();
    }

    // What the game prints is shown in the window; the script has no use for it.
    void consoleBytes(const char* bytes, std::size_t length) override {
        window_.consoleBytes(bytes, length);
    }

    bool keyWaiting() override {
        pace();
        return inner_.keyWaiting();
    }
    KeyPress takeKey() override {
        waitForNextEvent();
        return inner_.takeKey();
    }
    KeyPress takeConsoleKey() override {
        waitForNextEvent();
        return inner_.takeConsoleKey();
    }
    void nameEntry(bool active) override { window_.nameEntry(active); }

    void graphicsOn() override {
        window_.graphicsOn();
        inner_.graphicsOn();
    }
    void graphicsOff() override {
        window_.graphicsOff();
        inner_.graphicsOff();
    }

    void beeperSetTone(unsigned hz) override { window_.beeperSetTone(hz); }
    void soundStart(SoundTick tick) override { window_.soundStart(tick); }
    void soundStop() override { window_.soundStop(); }
    // The effect plays out in the window; then the script passes the end of the wait.
    void soundWaitUntil(bool (*done)()) override {
        window_.soundWaitUntil(done);
        inner_.soundWaitUntil(done);
    }

    // The clock and the results are the script's (inherited); a replay keeps no recording.
    void beforeExit(int status) override { window_.beforeExit(status); }
    void shutdown() override {
        window_.shutdown();
        inner_.shutdown();
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kIdleStep{20};

    // One poll at the replay's speed: at 4x only every fourth poll takes its time.
    void pace() {
        steer();
        if (headlessScriptFinished()) endOfRecording();
        if (++pollsInStep_ >= speed_) {
            pollsInStep_ = 0;
            window_.keyWaiting();
        }
    }

    // The game waits for a key: the replay waits in real time until the script's next event.
    void waitForNextEvent() {
        if (headlessScriptFinished()) endOfRecording();
        const std::int64_t micro = headlessMicrosecondsToNextEvent();
        if (micro <= 0) return;
        Clock::time_point due = Clock::now() + std::chrono::microseconds(micro / speed_);
        while (Clock::now() < due) {
            due += steer();  // a pause stops the replay's clock
            window_.idle(std::min(kIdleStep, std::chrono::ceil<std::chrono::milliseconds>(
                                                 due - Clock::now())));
        }
    }

    // The player's keys: speed, pause, end. While paused nothing else goes on; returns how long
    // the replay stood paused.
    Clock::duration steer() {
        const Clock::time_point start = Clock::now();
        do {
            while (std::optional<KeyPress> key = window_.takeBufferedKey()) {
                const char c = static_cast<char>(key->charCode);
                if (c == '1' || c == '2' || c == '4' || c == '8') {
                    speed_ = c - '0';
                    paused_ = false;
                } else if (c == 'q' || c == 'Q' || c == 0x1B) {
                    machineExit(0);
                } else {
                    paused_ = !paused_;
                }
                showTitle();
            }
            if (paused_) window_.idle(kIdleStep);
        } while (paused_);
        return Clock::now() - start;
    }

    // The recording has run out: its last picture stays until a key or the window's close.
    [[noreturn]] void endOfRecording() {
        window_.setTitleNote("REPLAY (end)");
        if (window_.graphicsShown()) {
            while (!window_.takeBufferedKey()) window_.idle(kIdleStep);
        }
        machineExit(0);
    }

    void showTitle() {
        std::string note = "REPLAY";
        if (speed_ > 1) note += " x" + std::to_string(speed_);
        if (paused_) note += " (paused)";
        window_.setTitleNote(note);
    }

    SdlHost& window_;
    int speed_ = 1;
    int pollsInStep_ = 0;
    bool paused_ = false;
};

}  // namespace

int playRecorded(SdlHost& window, int argc, char** argv) {
    // --challenge URL: every game starts on the day's clock of that ranking server.
    const std::optional<std::int64_t> challenge = takeChallengeOption(argc, argv);
    static ChallengeClockHost dayClock(window, challenge.value_or(0));
    static RecordingHost recorder(challenge ? static_cast<Host&>(dayClock) : window,
                                  commandLine(argc, argv));
    window.setRecordingSaver([] {
        std::filesystem::path folder = screenshotFolder();
        std::error_code unknown;
        if (folder.empty()) folder = std::filesystem::current_path(unknown);
        if (folder.empty()) folder = ".";
        std::optional<std::string> saved = recorder.saveInto(folder.string());
        std::string notice = saved ? "Recording saved to " : "Could not save the recording into ";
        notice += saved ? *saved : folder.string();
        showNotice(notice);
    });
    Host* top = &recorder;
    // MERIDOKA_SERVER=URL: each ranked result goes to that ranking server too; its answers show
    // in the window's title (and on stderr).
    if (std::optional<std::string> server = sharedRankingServer()) {
        static SharingHost sharing(recorder, *server,
                                   [&window](const std::string& news) { window.setTitleNote(news); });
        top = &sharing;
    }
    installHost(top);
    return meridokaMain(argc, argv);
}

int replayInWindow(SdlHost& window, const std::string& program, const std::string& file) {
    static PreparedReplay replay;
    Host* script = installRecordingsScript(program, file, replay);
    if (script == nullptr) return 1;
    static ReplayHost host(window, *script);
    installHost(&host);
    return runRecordedCommandLine(replay);
}
