// Recording every game in the page and watching a recording again.
#include "platform/web/replay.h"

#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "flow/flow.h"
#include "machine/xdg.h"
#include "platform/headless/headless.h"
#include "platform/replay/challenge_clock.h"
#include "platform/replay/check.h"
#include "platform/replay/recorder.h"
#include "platform/replay/watching.h"
#include "platform/web/ghost.h"
#include "platform/web/web_host.h"

extern "C" void meridoka_web_download(const char* path);
// Added for the shared ranking: the text of every recording kept with a ranked result goes to
// the page (sharing.js), which sends it to the ranking server when the page names one.
extern "C" void meridoka_web_kept(const char* text);
// Added for the shared ranking: the clock and ticket the server dealt for a game (library.js).
extern "C" void meridoka_web_ticket(char* buffer, int size);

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

// Between the recorder and the page: a game starts from the clock the server dealt, when the
// page has one, and the recorder writes its ticket down. The recorder's first reading is the
// program's start, not a game's: the browser's clock.
class PageTicketHost final : public ForwardingHost {
public:
    explicit PageTicketHost(Host& inner) : ForwardingHost(inner) {}
    std::int64_t timeSeconds() override {
        ticket_.clear();
        if (!startRead_) {
            startRead_ = true;
            return inner_.timeSeconds();
        }
        char text[256] = "";
        meridoka_web_ticket(text, sizeof text);
        char* end = nullptr;
        const long long seconds = std::strtoll(text, &end, 10);
        if (end == text || *end != ' ') return inner_.timeSeconds();
        ticket_ = end + 1;
        return seconds;
    }
    const std::string& ticket() const { return ticket_; }

private:
    bool startRead_ = false;
    std::string ticket_;
};

}  // namespace

int playRecordedInPage(WebHost& page, int argc, char** argv, std::optional<std::int64_t> challenge) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    // The day's challenge plays on the day's clock; any other game on the clock the server
    // dealt, when the page has one.
    static PageTicketHost dealt(page);
    static ChallengeClockHost dayClock(page, challenge.value_or(0));
    static RecordingHost recorder(challenge ? static_cast<Host&>(dayClock) : dealt, arguments);
    if (!challenge) recorder.useTickets([] { return dealt.ticket(); });
    page.setRecordingSaver([] {
        makeFolders(kRecordingFolder, 0700);
        if (std::optional<std::string> saved = recorder.saveInto(kRecordingFolder)) {
            meridoka_web_download(saved->c_str());
        } else {
            std::fprintf(stderr, "meridoka: could not save the recording\n");
        }
    });
    recorder.onKept([](const std::string&, const std::string& text) { meridoka_web_kept(text.c_str()); });
    // The ghost's pace is read in front of the recorder, which it never touches.
    installHost(&ghostFeedOver(recorder));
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
