// Recording every game in the page and watching a recording again.
#include "platform/web/replay.h"

#include <emscripten.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "flow/flow.h"
#include "machine/xdg.h"
#include "platform/headless/headless.h"
#include "platform/replay/check.h"
#include "platform/replay/recorder.h"
#include "platform/web/web_host.h"

extern "C" void meridoka_web_download(const char* path);
// Added for the shared ranking: the text of every recording kept with a ranked result goes to
// the page (sharing.js), which sends it to the ranking server when the page names one.
extern "C" void meridoka_web_kept(const char* text);

namespace {

// Where F8 keeps the recordings it saves (in the browser's storage, beside the player's files).
constexpr const char* kRecordingFolder = "/home/player/recordings";

// Between the game and two machines: the page shows, sounds and paces the game, the
// recording's script gives its keys and its clock. What the player types steers the replay.
class PageReplayHost final : public ForwardingHost {
public:
    PageReplayHost(WebHost& page, Host& script, std::int64_t trailingPolls)
        : ForwardingHost(script), page_(page), trailingPolls_(trailingPolls) {
        showNote();
    }

    void consoleBytes(const char* bytes, std::size_t length) override {
        page_.consoleBytes(bytes, length);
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
    void nameEntry(bool active) override { page_.nameEntry(active); }
    void graphicsOn() override {
        page_.graphicsOn();
        inner_.graphicsOn();
    }
    void graphicsOff() override {
        page_.graphicsOff();
        inner_.graphicsOff();
    }
    void beeperSetTone(unsigned hz) override { page_.beeperSetTone(hz); }
    void soundStart(SoundTick tick) override { page_.soundStart(tick); }
    void soundStop() override { page_.soundStop(); }
    // The effect plays out in the page; then the script passes the end of the wait.
    void soundWaitUntil(bool (*done)()) override {
        page_.soundWaitUntil(done);
        inner_.soundWaitUntil(done);
    }
    void beforeExit(int status) override { page_.beforeExit(status); }
    void shutdown() override {
        page_.shutdown();
        inner_.shutdown();
    }

private:
    static constexpr double kIdleStepMs = 20;

    // One poll at the replay's speed: at 4x only every fourth poll takes its time. The polls
    // the recording ends with (its last wait, which the script machine leaves out) are played
    // too, so the replay ends on the picture the player saw when it was saved.
    void pace() {
        steer();
        if (headlessScriptFinished() && pollsAfterEnd_++ >= trailingPolls_) endOfRecording();
        if (++pollsInStep_ >= speed_) {
            pollsInStep_ = 0;
            page_.keyWaiting();
        }
    }

    // The game waits for a key: the replay waits in real time until the script's next event.
    void waitForNextEvent() {
        if (headlessScriptFinished()) {
            // The game waits for a key the recording does not have: the end, after its last
            // wait in real time.
            idle(static_cast<double>(trailingPolls_ - pollsAfterEnd_) * kPollMicroseconds / 1000.0);
            endOfRecording();
        }
        const std::int64_t micro = headlessMicrosecondsToNextEvent();
        if (micro <= 0) return;
        double due = emscripten_get_now() + static_cast<double>(micro) / 1000.0 / speed_;
        while (emscripten_get_now() < due) {
            due += steer();  // a pause stops the replay's clock
            page_.idle(std::min(kIdleStepMs, due - emscripten_get_now()));
        }
    }

    // The player's keys: speed, pause, end. While paused nothing else goes on; returns how long
    // the replay stood paused, in milliseconds.
    double steer() {
        const double start = emscripten_get_now();
        do {
            KeyPress key{};
            while (page_.takeBufferedKey(&key)) {
                const char c = static_cast<char>(key.charCode);
                if (c == '1' || c == '2' || c == '4' || c == '8') {
                    speed_ = c - '0';
                    paused_ = false;
                } else if (c == 'q' || c == 'Q' || c == 0x1B) {
                    machineExit(0);
                } else {
                    paused_ = !paused_;
                }
                showNote();
            }
            if (paused_) page_.idle(kIdleStepMs);
        } while (paused_);
        return emscripten_get_now() - start;
    }

    // The recording has run out: its last picture stays until a key.
    [[noreturn]] void endOfRecording() {
        page_.setReplayNote("REPLAY (end)");
        KeyPress key{};
        while (!page_.takeBufferedKey(&key)) page_.idle(-1);
        machineExit(0);
    }

    void showNote() {
        std::string note = "REPLAY";
        if (speed_ > 1) note += " x" + std::to_string(speed_);
        if (paused_) note += " (paused)";
        page_.setReplayNote(note);
    }

    void idle(double milliseconds) {
        const double until = emscripten_get_now() + milliseconds / speed_;
        while (emscripten_get_now() < until) page_.idle(until - emscripten_get_now());
    }

    WebHost& page_;
    std::int64_t trailingPolls_;
    std::int64_t pollsAfterEnd_ = 0;
    int speed_ = 1;
    int pollsInStep_ = 0;
    bool paused_ = false;
};

// The wait a script ends with, in polls (0 when its last token is an event).
std::int64_t trailingWait(const std::string& script) {
    std::vector<std::string> tokens;
    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        while (words >> word) tokens.push_back(word);
    }
    if (tokens.size() < 2 || tokens[tokens.size() - 2] != "wait") return 0;
    try {
        return std::stoll(tokens.back());
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

int playRecordedInPage(WebHost& page, int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    static RecordingHost recorder(page, arguments);
    page.setRecordingSaver([] {
        makeFolders(kRecordingFolder, 0700);
        if (std::optional<std::string> saved = recorder.saveInto(kRecordingFolder)) {
            meridoka_web_download(saved->c_str());
        } else {
            std::fprintf(stderr, "meridoka: could not save the recording\n");
        }
    });
    recorder.onKept([](const std::string&, const std::string& text) { meridoka_web_kept(text.c_str()); });
    installHost(&recorder);
    return meridokaMain(argc, argv);
}

int replayInPage(WebHost& page, const std::string& program, const std::string& file) {
    static PreparedReplay replay;
    Host* script = installRecordingsScript(program, file, replay);
    if (script == nullptr) return 1;
    static PageReplayHost host(page, *script, trailingWait(replay.script));
    installHost(&host);
    return runRecordedCommandLine(replay);
}
