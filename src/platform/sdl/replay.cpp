// Recording every game in the window, watching a recording again, checking one's result.
#include "platform/sdl/replay.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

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
class ReplayHost final : public Host {
public:
    ReplayHost(SdlHost& window, Host& script) : window_(window), script_(script) { showTitle(); }

    void consoleBytes(const char* bytes, std::size_t length) override {
        window_.consoleBytes(bytes, length);
        script_.consoleBytes(bytes, length);
    }

    bool keyWaiting() override {
        pace();
        return script_.keyWaiting();
    }
    KeyPress takeKey() override {
        waitForNextEvent();
        return script_.takeKey();
    }
    KeyPress takeConsoleKey() override {
        waitForNextEvent();
        return script_.takeConsoleKey();
    }

    void nameEntry(bool active) override { window_.nameEntry(active); }

    void graphicsOn() override {
        window_.graphicsOn();
        script_.graphicsOn();
    }
    void graphicsOff() override {
        window_.graphicsOff();
        script_.graphicsOff();
    }

    void beeperSetTone(unsigned hz) override { window_.beeperSetTone(hz); }
    void soundStart(SoundTick tick) override { window_.soundStart(tick); }
    void soundStop() override { window_.soundStop(); }
    // The effect plays out in the window; then the script passes the end of the wait.
    void soundWaitUntil(bool (*done)()) override {
        window_.soundWaitUntil(done);
        script_.soundWaitUntil(done);
    }

    void localTime(std::tm* out) override { script_.localTime(out); }
    std::int64_t timeSeconds() override { return script_.timeSeconds(); }

    void beforeExit(int status) override { window_.beforeExit(status); }
    void shutdown() override {
        window_.shutdown();
        script_.shutdown();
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
            const bool wasPaused = paused_;
            const Clock::time_point before = Clock::now();
            steer();
            window_.idle(std::min(kIdleStep, std::chrono::ceil<std::chrono::milliseconds>(
                                                 due - Clock::now())));
            if (wasPaused) due += Clock::now() - before;  // a pause stops the replay's clock
        }
    }

    // The player's keys: speed, pause, end. While paused nothing else goes on.
    void steer() {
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
    Host& script_;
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

bool prepareOrSay(const std::string& program, const std::string& file, PreparedReplay* replay) {
    std::string error;
    if (prepareReplay(program, file, replay, &error)) {
        useScoreFolder(replay->scoreFolder);
        confineWritesTo(replay->scoreFolder);
        return true;
    }
    std::fprintf(stderr, "meridoka: %s\n", error.c_str());
    return false;
}

}  // namespace

int playRecorded(SdlHost& window, int argc, char** argv) {
    static RecordingHost recorder(window, commandLine(argc, argv));
    window.setRecordingSaver([] {
        const std::string folder = screenshotFolder();
        if (std::optional<std::string> saved = recorder.saveInto(folder.empty() ? "." : folder)) {
            // The full path, as the screenshot's message gives it.
            std::error_code failed;
            std::filesystem::path where = std::filesystem::absolute(*saved, failed);
            if (failed) where = *saved;
            std::fprintf(stderr, "meridoka: recording saved to %s\n",
                         where.lexically_normal().c_str());
        } else {
            std::fprintf(stderr, "meridoka: could not save the recording\n");
        }
    });
    installHost(&recorder);
    return meridokaMain(argc, argv);
}

int replayInWindow(SdlHost& window, const std::string& program, const std::string& file) {
    static PreparedReplay replay;
    if (!prepareOrSay(program, file, &replay)) return 1;
    std::string error;
    if (!installHeadlessHost(replay.script, &error, false, ScriptUse::Recording)) {
        std::fprintf(stderr, "meridoka: %s: %s\n", file.c_str(), error.c_str());
        return 1;
    }
    static ReplayHost host(window, *installedHost());
    installHost(&host);
    return runRecordedCommandLine(replay);
}

int verifyRecording(const std::string& program, const std::string& file) {
    static PreparedReplay replay;
    if (!prepareOrSay(program, file, &replay)) return 1;
    std::string error;
    if (!installHeadlessHost(replay.script, &error, false, ScriptUse::Recording)) {
        std::fprintf(stderr, "meridoka: %s: %s\n", file.c_str(), error.c_str());
        return 1;
    }
    static VerifyHost host(*installedHost(), replay.header.points);
    installHost(&host);
    return runRecordedCommandLine(replay);
}
