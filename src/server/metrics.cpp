// The counters behind GET /metrics, and the checker that feeds them.
#include "server/metrics.h"

#include <chrono>
#include <cstdio>

// Keeps running totals of answered requests and finished checks, and prints them as one text in
// the Prometheus format. A check enters through MeteredChecker, which times the real checker and
// hands the verdict's outcome and the seconds to Metrics. The maps, buckets and sums share one
// mutex, so the recording methods and the printing may run on different threads. The connection
// figures are atomics outside that mutex.
void Metrics::answered(int status) {
    std::lock_guard<std::mutex> hold(lock_);
    ++statuses_[status];
}

void Metrics::checked(const std::string& outcome, double seconds) {
    std::lock_guard<std::mutex> hold(lock_);
    ++verdicts_[outcome];
    ++checks_;
    checkSeconds_ += seconds;
    // The buckets are cumulative, as the format wants them: 0.3 seconds raises the bucket for 0.5
    // and every larger one, eight in all. A check of 130 seconds raises none and shows only in
    // checks_, printed as +Inf.
    for (std::size_t i = 0; i < kBounds.size(); ++i) {
        if (seconds <= kBounds[i]) ++buckets_[i];
    }
}

std::string Metrics::text(int queueDepth) const {
    std::string out;
    // snprintf cuts a sample at 159 characters and would lose its newline, so formats given to add
    // must stay short.
    char line[160];
    auto add = [&](const char* format, auto... values) {
        std::snprintf(line, sizeof line, format, values...);
        out += line;
    };
    // Held until the text is complete, so that buckets, sum and count describe the same set of
    // checks.
    std::lock_guard<std::mutex> hold(lock_);
    out += "# HELP meridoka_requests_total Requests answered, by HTTP status.\n"
           "# TYPE meridoka_requests_total counter\n";
    for (const auto& [status, count] : statuses_) {
        add("meridoka_requests_total{status=\"%d\"} %lld\n", status, count);
    }
    out += "# HELP meridoka_checks_total Recordings replayed, by the checker's verdict.\n"
           "# TYPE meridoka_checks_total counter\n";
    for (const auto& [verdict, count] : verdicts_) {
        add("meridoka_checks_total{verdict=\"%s\"} %lld\n", verdict.c_str(), count);
    }
    out += "# HELP meridoka_check_seconds How long a check took, its wait for a worker included.\n"
           "# TYPE meridoka_check_seconds histogram\n";
    for (std::size_t i = 0; i < kBounds.size(); ++i) {
        add("meridoka_check_seconds_bucket{le=\"%g\"} %lld\n", kBounds[i], buckets_[i]);
    }
    add("meridoka_check_seconds_bucket{le=\"+Inf\"} %lld\n", checks_);
    add("meridoka_check_seconds_sum %.6f\n", checkSeconds_);
    add("meridoka_check_seconds_count %lld\n", checks_);
    out += "# HELP meridoka_check_queue_depth Checks waiting for a worker.\n"
           "# TYPE meridoka_check_queue_depth gauge\n";
    add("meridoka_check_queue_depth %d\n", queueDepth);
    out += "# HELP meridoka_connections Connections open.\n"
           "# TYPE meridoka_connections gauge\n";
    add("meridoka_connections %d\n", connections_.load());
    out += "# HELP meridoka_connections_refused_total Connections closed at once: too many from one\n"
           "# address, or in all.\n"
           "# TYPE meridoka_connections_refused_total counter\n";
    add("meridoka_connections_refused_total %lld\n", refusedConnections_.load());
    return out;
}

CheckerVerdict MeteredChecker::check(const std::string& recording, const std::string& dataFolder,
                                     const std::string& digest) {
    const auto started = std::chrono::steady_clock::now();
    CheckerVerdict verdict = checker_.check(recording, dataFolder, digest);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    // Reached only when the check returns: one that throws is not counted.
    metrics_.checked(verdict.outcome, took.count());
    return verdict;
}
