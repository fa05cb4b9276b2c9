// The hosts a window game (and the scripted recorder) puts in its chain when the player names a
// ranking server: one that shares every ranked result with it, and one that starts every game on
// a clock the server dealt: a single-use ticket's, or the day's challenge.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/replay/challenge_clock.h"
#include "platform/replay/forwarding_host.h"
#include "platform/replay/recorder.h"
#include "platform/sharing/sharing.h"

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

// Between the recorder and the window: every game starts from a clock the server dealt, fetched
// when the game reads its clock (a few seconds at most), and its ticket goes into the recording.
// While the server cannot be reached the game is played on the player's own clock (no ticket;
// the server's margin rule applies), and no ticket is asked for during the next minute.
class TicketClockHost final : public ForwardingHost {
public:
    TicketClockHost(Host& inner, std::string serverUrl)
        : ForwardingHost(inner), url_(std::move(serverUrl)) {}
    std::int64_t timeSeconds() override;
    // The ticket of the last clock handed out; empty for a game on the player's clock.
    const std::string& ticket() const { return ticket_; }

private:
    std::string url_;
    std::string ticket_;
    bool startRead_ = false;
    std::chrono::steady_clock::time_point quietUntil_{};
};

// The day's challenge a ranking server gives: its address, the day's clock and shared ticket.
struct Challenge {
    std::string server;
    DealtClock day;
};

// Takes "--challenge URL" out of the command line (argc and argv changed in place) and reads
// the day's clock and ticket from that server: nothing when the option is not there; a failure
// is told on stderr and ends the program with status 1.
std::optional<Challenge> takeChallengeOption(int& argc, char** argv);

// The host a recorder stands on: `inner` itself, or in front of it the challenge's clock (when
// challenge is given) or the server's tickets (when a server is named). Made once per program;
// ticketOf gives the recorder what useTickets takes.
struct DealtClockHost {
    Host* host;
    std::function<std::string()> ticketOf;  // empty when no clock is dealt
};
DealtClockHost dealtClockHost(Host& inner, const std::optional<Challenge>& challenge,
                              const std::optional<std::string>& server);
