// Sharing results from the window, and the day's challenge clock.
#include "platform/sharing/hosts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

SharingHost::SharingHost(RecordingHost& recorder, const std::string& serverUrl,
                         std::function<void(const std::string&)> tell)
    : ForwardingHost(recorder), sharing_(new ResultSharing(serverUrl, std::move(tell))) {
    // The queue folder comes from the kept file's own path, so a recording kept as a/b.replay is
    // queued in a/unshared. The callback holds this host's address, so the host has to be there
    // whenever the recorder keeps a game.
    recorder.onKept([this](const std::string& file, const std::string& text) {
        sharing_->share(unsharedFolderFor(std::filesystem::path(file).parent_path().string()), text);
    });
}

void SharingHost::rankingRead(const char* path) {
    // One pass per run: a second reading would queue again the files that already wait in memory.
    if (!retried_) {
        retried_ = true;
        sharing_->retry(unsharedFolderFor(recordingFolderFor(path)));
    }
    inner_.rankingRead(path);
}

std::int64_t TicketClockHost::timeSeconds() {
    // The recorder's first reading is the program's start, not a game's: the player's clock.
    if (!startRead_) {
        startRead_ = true;
        return inner_.timeSeconds();
    }
    // Cleared before anything can fail, so a game on the player's own clock does not carry the
    // ticket of the game before it.
    ticket_.clear();
    if (std::chrono::steady_clock::now() >= quietUntil_) {
        std::string error;
        if (std::optional<DealtClock> dealt = fetchTicket(url_, &error)) {
            ticket_ = dealt->ticket;
            return dealt->seconds;
        }
        std::fprintf(stderr, "meridoka: no ticket from the shared ranking (%s); this game is played on "
                             "the player's own clock\n", error.c_str());
        // Counted from the end of the failed request, so the time spent waiting for the server
        // does not shorten the quiet minute.
        quietUntil_ = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    }
    return inner_.timeSeconds();
}

std::optional<Challenge> takeChallengeOption(int& argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--challenge") != 0) continue;
        if (i + 1 >= argc) {
            std::fprintf(stderr, "meridoka: --challenge takes the ranking server's URL\n");
            std::exit(1);
        }
        const std::string url = argv[i + 1];
        // Closes the gap with the null that ends argv moved along: with argc 4 and i 1, argv[3]
        // goes to 1 and argv[4], the null, to 2, and argc becomes 2.
        for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
        argc -= 2;
        std::string error;
        std::optional<DealtClock> clock = fetchChallenge(url, &error);
        if (!clock) {
            std::fprintf(stderr, "meridoka: no challenge today: %s\n", error.c_str());
            std::exit(1);
        }
        return Challenge{url, *clock};
    }
    return std::nullopt;
}

DealtClockHost dealtClockHost(Host& inner, const std::optional<Challenge>& challenge,
                              const std::optional<std::string>& server) {
    if (challenge) {
        // Static, so the returned pointer and the ticket function stay valid after the return; a
        // later call gets this same host, whatever it passes.
        static ChallengeClockHost day(inner, challenge->day.seconds, challenge->day.ticket);
        return {&day, [] { return day.ticket(); }};
    }
    if (server) {
        static TicketClockHost dealt(inner, *server);
        return {&dealt, [] { return dealt.ticket(); }};
    }
    return {&inner, nullptr};
}
