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
#include "server/client/hosts.h"

int main(int argc, char** argv) {
    std::string script((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::string error;
    if (!installHeadlessHost(script, &error, false)) {
        std::cerr << "meridoka-record: " << error << "\n";
        return 2;
    }
    std::vector<std::string> arguments(argv + 1, argv + argc);
    static RecordingHost recorder(*installedHost(), arguments);
    Host* top = &recorder;
    // As the window does it: MERIDOKA_SERVER shares the ranked results.
    if (std::optional<std::string> server = sharedRankingServer()) {
        static SharingHost sharing(recorder, *server, [](const std::string& news) {
            std::fprintf(stderr, "meridoka: %s\n", news.c_str());
        });
        top = &sharing;
    }
    installHost(top);
    return meridokaMain(argc, argv);
}
