// The day's challenge: every game of the run starts on the clock a ranking server gives for
// the day, so that every player of the day plays the same blocks. The window reads the clock
// from the server itself (--challenge URL), the page has it read by its script.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

#include "platform/replay/forwarding_host.h"

// Between the recorder and the machine: the clock the game seeds its blocks from is the day's
// challenge clock, and the day's ticket (when the server gave one) goes with it into the
// recording; the date and time of the ranking stay the player's own.
class ChallengeClockHost final : public ForwardingHost {
public:
    ChallengeClockHost(Host& inner, std::int64_t seconds, std::string ticket = "")
        : ForwardingHost(inner), seconds_(seconds), ticket_(std::move(ticket)) {}
    std::int64_t timeSeconds() override { return seconds_; }
    const std::string& ticket() const { return ticket_; }

private:
    std::int64_t seconds_;
    std::string ticket_;
};

// The day of a challenge clock as the ranking server names it: "YYYY-MM-DD" (UTC).
inline std::string challengeDay(std::int64_t seconds) {
    const std::time_t clock = static_cast<std::time_t>(seconds);
    std::tm day{};
    gmtime_r(&clock, &day);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &day);
    return text;
}
