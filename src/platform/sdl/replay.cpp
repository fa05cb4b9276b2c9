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
#include "platform/replay/challenge_clock.h"
#include "platform/replay/check.h"
#include "platform/replay/recorder.h"
#include "platform/replay/watching.h"
#include "machine/places.h"
#include "platform/sdl/notice.h"
#include "platform/sdl/sdl_host.h"
#include "platform/sharing/ghost_source.h"
#include "platform/sharing/hosts.h"
#include "platform/sdl/ghost_view.h"

namespace {

// ---- Recording ---------------------------------------------------------------------------------

std::vector<std::string> commandLine(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

// ---- Watching ------------------------------------------------------------------------------------

// The window's part in watching a recording: its keys, its waits and its title.
class WindowReplayScreen final : public ReplayScreen {
public:
    explicit WindowReplayScreen(SdlHost& window) : window_(window) {}
    std::optional<KeyPress> takeSteeringKey() override { return window_.takeBufferedKey(); }
    // The window's idle ends at a key too; without a bound it looks again every 20 ms.
    void idle(std::optional<std::chrono::milliseconds> most) override {
        window_.idle(most.value_or(std::chrono::milliseconds(20)));
    }
    void setReplayNote(const std::string& note) override { window_.setTitleNote(note); }
    // Without graphics (a recording that ended in the terminal) there is no picture to keep.
    bool keepsLastPicture() const override { return window_.graphicsShown(); }

private:
    SdlHost& window_;
};

}  // namespace

int playRecorded(SdlHost& window, int argc, char** argv) {
    // --challenge URL: every game starts on the day's clock of that ranking server, and the
    // results go to that server's table of the day; the title says so all along. With a server
    // named instead, every game starts on a clock it dealt.
    const std::optional<Challenge> challenge = takeChallengeOption(argc, argv);
    const std::optional<std::string> server =
        challenge ? std::optional(challenge->server) : sharedRankingServer();
    static const std::string challengeNote =
        challenge ? "the day's challenge, " + challengeDay(challenge->day.seconds) : "";
    if (challenge) window.setTitleNote(challengeNote);
    const DealtClockHost clock = dealtClockHost(window, challenge, server);
    // --ghost: taken out before the recorder notes the command line, which a replay repeats.
    std::optional<GhostRequest> ghost = takeGhostOption(argc, argv, challenge);
    static RecordingHost recorder(*clock.host, commandLine(argc, argv));
    if (clock.ticketOf) recorder.useTickets(clock.ticketOf);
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
    // MERIDOKA_SERVER=URL (or the challenge's server): each ranked result goes to that ranking
    // server too; its answers show at once, as a notice (and on stderr) and in the title.
    if (server) {
        static SharingHost sharing(recorder, *server, [&window](const std::string& news) {
            window.setTitleNote(challengeNote.empty() ? news : challengeNote + " - " + news);
            showNotice(news);
        });
        top = &sharing;
    }
    // The ghost beside the well, above everything that records the player's game.
    if (ghost) {
        top = raceGhostOver(*top, std::move(*ghost), windowGhostSlot(),
                            [](const std::string& note) { showNotice(note); },
                            [&window] { window.redrawSoon(); });
    }
    installHost(top);
    return meridokaMain(argc, argv);
}

int replayInWindow(SdlHost& window, const std::string& program, const std::string& file) {
    static PreparedReplay replay;
    Host* script = installRecordingsScript(program, file, replay);
    if (script == nullptr) return 1;
    static WindowReplayScreen screen(window);
    static WatchingHost host(window, screen, *script);
    installHost(&host);
    return runRecordedCommandLine(replay);
}
