// meridoka-record: the game on the scripted machine with the window's recorder between them,
// so that a script played through it leaves the same recordings a game in the window leaves
// (a ranked result's recording beside the score file). Standard input is the script.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "flow/flow.h"
#include "machine/host.h"
#include "platform/headless/headless.h"
#include "platform/replay/recorder.h"
#include "platform/sharing/ghost_source.h"
#include "platform/sharing/hosts.h"

int main(int argc, char** argv) {
    std::string script((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::string error;
    if (!installHeadlessHost(script, &error, false)) {
        std::cerr << "meridoka-record: " << error << "\n";
        return 2;
    }
    // As the window does it: --challenge URL plays the day's clock and shares the ranked results
    // with that server; MERIDOKA_SERVER deals every game's clock and shares the ranked results.
    const std::optional<Challenge> challenge = takeChallengeOption(argc, argv);
    const std::optional<std::string> server =
        challenge ? std::optional(challenge->server) : sharedRankingServer();
    // --ghost as in the window: the ghost races beside the game, and the recording is the same.
    std::optional<GhostRequest> ghost = takeGhostOption(argc, argv, challenge);
    const DealtClockHost clock = dealtClockHost(*installedHost(), challenge, server);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    static RecordingHost recorder(*clock.host, arguments);
    if (clock.ticketOf) recorder.useTickets(clock.ticketOf);
    Host* top = &recorder;
    if (server) {
        static SharingHost sharing(recorder, *server, [](const std::string& news) {
            std::fprintf(stderr, "meridoka: %s\n", news.c_str());
        });
        top = &sharing;
    }
    static GhostSlot slot;
    // What became of the ghost, for the tests: where it stood when the program ended, once it
    // has caught up with the game (the scripted machine plays far faster than the ghost).
    std::atexit([] {
        if (const std::shared_ptr<Ghost> raced = slot.get()) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (raced->latest().state == GhostPicture::State::Playing &&
                   raced->latest().polls < raced->target() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            const GhostPicture last = raced->latest();
            std::cerr << "meridoka-record: ghost at " << last.polls << " of " << raced->target()
                      << " polls, " << ghostCaption(last, raced->target()) << "\n";
        }
    });
    if (ghost) {
        top = raceGhostOver(*top, std::move(*ghost), slot,
                            [](const std::string& note) { std::cerr << "meridoka-record: " << note << "\n"; },
                            nullptr);
    }
    installHost(top);
    return meridokaMain(argc, argv);
}
