// Sharing results from the window, and the day's challenge clock.
#include "server/client/hosts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// The callback the recorder keeps holds this host's address, so the host must outlive the
// recorder's calls.
SharingHost::SharingHost(RecordingHost& recorder, const std::string& serverUrl,
                         std::function<void(const std::string&)> tell)
    : ForwardingHost(recorder), sharing_(new ResultSharing(serverUrl, std::move(tell))) {
    recorder.onKept([this](const std::string& file, const std::string& text) {
        sharing_->share(unsharedFolderFor(std::filesystem::path(file).parent_path().string()), text);
    });
}

void SharingHost::rankingRead(const char* path) {
    // The flag is set before the retry, so a later reading of the ranking does not queue the same
    // left-over recordings again.
    if (!retried_) {
        retried_ = true;
        sharing_->retry(unsharedFolderFor(recordingFolderFor(path)));
    }
    inner_.rankingRead(path);
}

std::optional<Challenge> takeChallengeOption(int& argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--challenge") != 0) continue;
        if (i + 1 >= argc) {
            std::fprintf(stderr, "meridoka: --challenge takes the ranking server's URL\n");
            std::exit(1);
        }
        const std::string url = argv[i + 1];
        // Moves what follows the option and its URL down by two, with the null that ends argv.
        // With argc 4 and the option at 1, argv[1] takes argv[3] and argv[2] takes the null at
        // argv[4]; argc then becomes 2.
        for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
        argc -= 2;
        std::string error;
        std::optional<std::int64_t> clock = fetchChallengeClock(url, &error);
        if (!clock) {
            std::fprintf(stderr, "meridoka: no challenge today: %s\n", error.c_str());
            std::exit(1);
        }
        return Challenge{url, *clock};
    }
    return std::nullopt;
}
