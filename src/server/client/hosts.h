// The host a window game puts in its chain to share every ranked result with a ranking server,
// and the day's challenge read from one (its clock's host is platform/replay/challenge_clock.h).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/replay/forwarding_host.h"
#include "platform/replay/recorder.h"
#include "server/client/sharing.h"

// Between the game and its recorder: the recordings the recorder keeps go to the server, the
// ones an earlier run could not send go when the game has read its ranking, and each answer is
// told through `tell` as soon as it comes (called on the sending thread, or on the game's own
// when a recording cannot even be queued: it must be safe from any thread), so that the answer
// for a name just entered shows while the game still waits at its question.
class SharingHost final : public ForwardingHost {
public:
    SharingHost(RecordingHost& recorder, const std::string& serverUrl,
                std::function<void(const std::string&)> tell);

    void rankingRead(const char* path) override;

private:
    ResultSharing* sharing_;  // lives as long as the program, with its thread
    bool retried_ = false;
};

// The day's challenge a ranking server gives: its address and the day's clock.
struct Challenge {
    std::string server;
    std::int64_t seconds;
};

// Takes "--challenge URL" out of the command line (argc and argv changed in place) and reads
// the day's clock from that server: the challenge, nothing when the option is not there; a
// failure is told on stderr and ends the program with status 1.
std::optional<Challenge> takeChallengeOption(int& argc, char** argv);
