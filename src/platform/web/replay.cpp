// Recording every game in the page and watching a recording again.
#include "platform/web/replay.h"

#include <emscripten.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "flow/flow.h"
#include "machine/xdg.h"
#include "platform/headless/headless.h"
#include "platform/replay/challenge_clock.h"
#include "platform/replay/check.h"
#include "platform/replay/recorder.h"
#include "platform/replay/watching.h"
#include "platform/web/web_host.h"

extern "C" void meridoka_web_download(const char* path);
// Added for the shared ranking: the text of every recording kept with a ranked result goes to
// the page (sharing.js), which sends it to the ranking server when the page names one.
extern "C" void meridoka_web_kept(const char* text);

namespace {

// Where F8 keeps the recordings it saves (in the browser's storage, beside the player's files).
constexpr const char* kRecordingFolder = "/home/player/recordings";

// The page's part in watching a recording: its keys, its waits and its note.
class PageReplayScreen final : public ReplayScreen {
public:
    explicit PageReplayScreen(WebHost& page) : page_(page) {}
    std::optional<KeyPress> takeSteeringKey() override {
        KeyPress key{};
        if (!page_.takeBufferedKey(&key)) return std::nullopt;
        return key;
    }
    void idle(std::optional<std::chrono::milliseconds> most) override {
        page_.idle(most ? static_cast<double>(most->count()) : -1);
    }
    void setReplayNote(const std::string& note) override { page_.setReplayNote(note); }
    bool keepsLastPicture() const override { return true; }

private:
    WebHost& page_;
};

}  // namespace

int playRecordedInPage(WebHost& page, int argc, char** argv, std::optional<std::int64_t> challenge) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    static ChallengeClockHost dayClock(page, challenge.value_or(0));
    static RecordingHost recorder(challenge ? static_cast<Host&>(dayClock) : page, arguments);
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
    static PageReplayScreen screen(page);
    static WatchingHost host(page, screen, *script, trailingWaitOfScript(replay.script));
    installHost(&host);
    return runRecordedCommandLine(replay);
}
