// Recording every game in the window, watching a recording again, checking one's result.
#include "platform/sdl/replay.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "flow/flow.h"
#include "platform/files.h"
#include "platform/headless/headless.h"
#include "platform/replay/recorder.h"
#include "platform/places.h"
#include "platform/sdl/sdl_host.h"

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

// ---- Checking --------------------------------------------------------------------------------

// The scripted machine, noting the score of every game that ends; at the program's end it
// says whether the last one agrees with the recording's header.
class VerifyHost final : public ForwardingHost {
public:
    VerifyHost(Host& script, std::optional<std::int32_t> claimed)
        : ForwardingHost(script), claimed_(claimed) {}

    // The check ends where the recording ends: a recording saved during a game claims the
    // result of the game before it.
    bool keyWaiting() override {
        endAtTheRecordingsEnd();
        return inner_.keyWaiting();
    }
    KeyPress takeKey() override {
        endAtTheRecordingsEnd();
        return inner_.takeKey();
    }
    KeyPress takeConsoleKey() override {
        endAtTheRecordingsEnd();
        return inner_.takeConsoleKey();
    }
    void gameEnded(std::int32_t points) override { reached_ = points; }

    [[noreturn]] void shutdown() override {
        inner_.shutdown();
        auto shown = [](std::optional<std::int32_t> points) {
            return points ? std::to_string(*points) : std::string("none");
        };
        std::printf("recorded score: %s\nreplayed score: %s\n", shown(claimed_).c_str(),
                    shown(reached_).c_str());
        const bool agree = claimed_ == reached_;
        std::puts(agree ? "the recording holds its result"
                        : "the recording does not reach its result: refused");
        std::fflush(stdout);
        std::exit(agree ? 0 : 1);
    }

private:
    static void endAtTheRecordingsEnd() {
        if (headlessScriptFinished()) machineExit(0);  // the verdict is the status
    }

    std::optional<std::int32_t> claimed_;
    std::optional<std::int32_t> reached_;
};

// Starts the game with the recording's command line.
int runRecordedCommandLine(const PreparedReplay& replay) {
    std::vector<char*> argv;
    for (const std::string& argument : replay.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return meridokaMain(static_cast<int>(replay.arguments.size()), argv.data());
}

// Gets the recording ready (its private score folder in use, writes confined to it) and puts
// the scripted machine that plays it in place; null, said on stderr, when that cannot be done.
Host* installRecordingsScript(const std::string& program, const std::string& file,
                              PreparedReplay& replay) {
    std::string error;
    if (!prepareReplay(program, file, &replay, &error)) {
        std::fprintf(stderr, "meridoka: %s\n", error.c_str());
        return nullptr;
    }
    useScoreFolder(replay.scoreFolder);
    confineWritesTo(replay.scoreFolder);
    if (!installHeadlessHost(replay.script, &error, false, ScriptUse::Recording)) {
        std::fprintf(stderr, "meridoka: %s: %s\n", file.c_str(), error.c_str());
        return nullptr;
    }
    return installedHost();
}

}  // namespace

int playRecorded(SdlHost& window, int argc, char** argv) {
    static RecordingHost recorder(window, commandLine(argc, argv));
    window.setRecordingSaver([] {
        const std::string folder = screenshotFolder();
        if (std::optional<std::string> saved = recorder.saveInto(folder.empty() ? "." : folder)) {
            std::fprintf(stderr, "meridoka: recording saved to %s\n", saved->c_str());
        } else {
            std::fprintf(stderr, "meridoka: could not save the recording\n");
        }
    });
    installHost(&recorder);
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

int verifyRecording(const std::string& program, const std::string& file) {
    static PreparedReplay replay;
    Host* script = installRecordingsScript(program, file, replay);
    if (script == nullptr) return 1;
    static VerifyHost host(*script, replay.header.points);
    installHost(&host);
    return runRecordedCommandLine(replay);
}
