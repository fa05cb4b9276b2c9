// Checking a recording: the game run on the scripted machine as fast as it goes, with the
// recording's keys and clock, and the score it reaches set beside the one it claims.
#include "platform/replay/check.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "flow/flow.h"
#include "machine/files.h"
#include "machine/places.h"
#include "platform/headless/headless.h"
#include "platform/replay/forwarding_host.h"

namespace {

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

}  // namespace

int runRecordedCommandLine(const PreparedReplay& replay) {
    std::vector<char*> argv;
    for (const std::string& argument : replay.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return meridokaMain(static_cast<int>(replay.arguments.size()), argv.data());
}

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

int verifyRecording(const std::string& program, const std::string& file) {
    static PreparedReplay replay;
    Host* script = installRecordingsScript(program, file, replay);
    if (script == nullptr) return 1;
    static VerifyHost host(*script, replay.header.points);
    installHost(&host);
    return runRecordedCommandLine(replay);
}
