// Sharing ranked results with a ranking server. Only when the player names one
// (MERIDOKA_SERVER=URL): a copy of the game never talks to the network by itself.
//
// The recording of each result the local ranking takes is put in a queue folder beside the
// score file's recordings (meridoka-replays/unshared/) and sent from a thread of its own, so the
// game never waits for the network. A recording leaves the queue when the server has answered
// for it (ranked, or refused for good); one it could not take waits there: a busy server (429,
// 503) is asked again after the Retry-After it gave, an unreachable one at the next start. The
// local ranking is never touched by any of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// MERIDOKA_SERVER, when it is set and not empty.
std::optional<std::string> sharedRankingServer();

// Before the game's first request to a server: a server (or a proxy) that answers early and hangs
// up while the request is still being written gives the write an error, where the broken pipe's
// signal would end the whole game without a word. SIGPIPE is ignored in the process from then on
// (the game writes to no pipe that could want it).
void ignoreBrokenPipes();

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
    // What one answer means: the line for the player, whether the recording is done with, and
    // when it is not, in how many seconds to send it again in this run (0: at the next start).
    // retryAfter is the answer's Retry-After header ("" without one); status 0: no answer.
    struct Outcome {
        std::string news;
        bool done;
        int retrySeconds = 0;
    };
    static Outcome outcomeOf(int status, const std::string& body, const std::string& retryAfter = "");

private:
    void run();
    void send(const std::string& file);

    std::string url_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::string> files_;
    std::multimap<std::chrono::steady_clock::time_point, std::string> later_;  // a busy server's
    std::function<void(const std::string&)> tell_;
    bool started_ = false;
};

// A clock the server dealt, and the ticket a recording carries to show it.
struct DealtClock {
    std::int64_t seconds = 0;  // since 1970
    std::string ticket;
};
// Reads the day's challenge from the server at url (its /api/challenge): the clock every player
// of the day starts from and the day's shared ticket, or nothing with a message in *error.
std::optional<DealtClock> fetchChallenge(const std::string& url, std::string* error);
// Asks the server at url for a single-use ticket (POST /api/tickets), waiting at most a few
// seconds: the clock one game starts from, or nothing with a message in *error.
std::optional<DealtClock> fetchTicket(const std::string& url, std::string* error);
