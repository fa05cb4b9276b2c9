// What an operator watches: requests by status, checks by verdict and their duration, the
// checks waiting for a worker, the connections open. GET /metrics shows them as Prometheus
// text. Every figure counts from the server's start.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "server/checker.h"

class Metrics {
public:
    void answered(int status);
    void checked(const std::string& outcome, double seconds);
    void connectionOpened() { ++connections_; }
    void connectionClosed() { --connections_; }
    void connectionRefused() { ++refusedConnections_; }

    // queueDepth: the checks waiting for a worker now.
    std::string text(int queueDepth) const;

private:
    // Upper bounds of the check duration's buckets, in seconds.
    static constexpr std::array<double, 11> kBounds{0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60, 120};

    mutable std::mutex lock_;
    std::map<int, long long> statuses_;
    std::map<std::string, long long> verdicts_;
    std::array<long long, kBounds.size()> buckets_{};
    long long checks_ = 0;
    double checkSeconds_ = 0;
    std::atomic<int> connections_{0};
    std::atomic<long long> refusedConnections_{0};
};

// A checker that counts what the real one says, and how long it took.
class MeteredChecker final : public ResultChecker {
public:
    MeteredChecker(ResultChecker& checker, Metrics& metrics) : checker_(checker), metrics_(metrics) {}
    CheckerVerdict check(const std::string& recording, const std::string& dataFolder,
                         const std::string& digest) override;

private:
    ResultChecker& checker_;
    Metrics& metrics_;
};
