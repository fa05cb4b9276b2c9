// The two hosts a window game puts in its chain when the player asks for them: one that shares
// every ranked result with a ranking server, one that starts every game on the day's challenge
// clock.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/replay/forwarding_host.h"
#include "platform/replay/recorder.h"
#include "server/client/sharing.h"

// Between the game and its recorder: the recordings the recorder keeps go to the server, the
// ones an earlier run could not send go when the game has read its ranking, and each answer is
// told through `tell` (called on the game's own thread, at its next look for a key).
class SharingHost final : public ForwardingHost {
public:
    SharingHost(RecordingHost& recorder, const std::string& serverUrl,
                std::function<void(const std::string&)> tell);

    bool keyWaiting() override;
    void rankingRead(const char* path) override;

private:
    ResultSharing* sharing_;  // lives as long as the program, with its thread
    std::function<void(const std::string&)> tell_;
    bool retried_ = false;
};

// Between the recorder and the window: the clock the game seeds its blocks from is the day's
// challenge clock, the same for every player of the day; the date and time of the ranking
// stay the player's own.
class ChallengeClockHost final : public ForwardingHost {
public:
    ChallengeClockHost(Host& inner, std::int64_t seconds) : ForwardingHost(inner), seconds_(seconds) {}
    std::int64_t timeSeconds() override { return seconds_; }

private:
    std::int64_t seconds_;
};

// Takes "--challenge URL" out of the command line (argc and argv changed in place) and reads
// the day's clock from that server: the clock, nothing when the option is not there; a failure
// is told on stderr and ends the program with status 1.
std::optional<std::int64_t> takeChallengeOption(int& argc, char** argv);
