// meridoka-record: the game on the scripted machine with the window's recorder between them,
// so that a script played through it leaves the same recordings a game in the window leaves
// (a ranked result's recording beside the score file). Standard input is the script.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "flow/flow.h"
#include "machine/host.h"
#include "platform/headless/headless.h"
#include "platform/replay/recorder.h"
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
    installHost(top);
    return meridokaMain(argc, argv);
}
