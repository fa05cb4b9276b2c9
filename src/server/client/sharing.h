// Sharing ranked results with a ranking server. Only when the player names one
// (MERIDOKA_SERVER=URL): a copy of the game never talks to the network by itself.
//
// The recording of each result the local ranking takes is put in a queue folder beside the
// score file's recordings (meridoka-replays/unshared/) and sent from a thread of its own, so the
// game never waits for the network. A recording leaves the queue when the server has answered
// for it (ranked, or refused for good); one it could not take (unreachable, busy) waits there
// for the next start. The local ranking is never touched by any of it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

// MERIDOKA_SERVER, when it is set and not empty.
std::optional<std::string> sharedRankingServer();

// The folder of recordings still to be sent, for the folder a score file keeps its recordings in.
std::string unsharedFolderFor(const std::string& recordingFolder);

class ResultSharing {
public:
    // Each answer of the server is told through `tell` as a short line for the player
    // ("shared ranking: #3"), on the sending thread as soon as it comes.
    ResultSharing(std::string serverUrl, std::function<void(const std::string&)> tell);

    // A result was ranked with this recording: queued in folder and sent.
    void share(const std::string& folder, const std::string& recording);
    // Sends every recording an earlier run left in folder.
    void retry(const std::string& folder);
    // What one answer means: the line for the player, and whether the recording is done with.
    struct Outcome {
        std::string news;
        bool done;
    };
    static Outcome outcomeOf(int status, const std::string& body);

private:
    void run();
    void send(const std::string& file);

    std::string url_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::string> files_;
    std::function<void(const std::string&)> tell_;
    bool started_ = false;
};

// Reads the day's challenge from the server at url (its /api/challenge): the clock every player
// of the day starts from, in seconds since 1970, or nothing with a message in *error.
std::optional<std::int64_t> fetchChallengeClock(const std::string& url, std::string* error);
