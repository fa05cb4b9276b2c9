// The ranking's rules: which results are ranked, what the rankings and the challenge say. No
// HTTP here: the front (http_front.h) turns requests into these calls and their answers into
// responses, so every rule can be tried in one process with a clock and a checker of the test's
// own.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/checker.h"
#include "server/store.h"
#include "server/ticket.h"

struct DataSet {
    std::string name;    // as it appears in URLs: "default", or the folder's own name
    std::string folder;
    std::string digest;  // "sha256:..."
};

struct ServiceOptions {
    std::size_t maxBody = 1 << 20;
    int clockMarginSeconds = 600;  // after the game's end, for a game played offline
    int maxGameSeconds = 7200;     // the longest game ranked, on the game's own clock
    int ticketDays = 7;            // how long a dealt ticket's result may take to arrive
    int ratePerMinute = 30;        // submissions per address; 0: no limit
    std::string webFolder;         // served under /play/ when set
};

// The time, as the rules read it: the wall clock for dates and clocks, a steady one for rates.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t nowSeconds() = 0;          // seconds since 1970
    virtual std::int64_t steadyMicroseconds() = 0;  // only differences count
};

// The system's clocks.
class SystemClock final : public Clock {
public:
    std::int64_t nowSeconds() override;
    std::int64_t steadyMicroseconds() override;
};

// A one-line refusal: the HTTP status and what the answer says.
struct Refusal {
    int status;
    std::string code;    // "malformed", "unknown-data-set", "score-differs", ...
    std::string reason;
};

// What the service answers: a status, a body of its type, and any further headers.
struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
};

class Service {
public:
    Service(Store& store, ResultChecker& checker, Clock& clock, std::vector<DataSet> dataSets,
            ServiceOptions options);

    const ServiceOptions& options() const { return options_; }

    // POST /api/results: a recording sent from `address` (whom the rate limit counts).
    Answer submit(const std::string& recording, const std::string& address);
    // GET /api/rankings[/NAME]: `name` empty for the first data set; day, limit and after (the
    // rank the page starts after) as the query gave them (empty when absent).
    Answer rankings(const std::string& name, const std::string& day, const std::string& limit,
                    const std::string& after = "");
    // GET /api/challenge: the day's clock and its shared ticket.
    Answer challenge();
    // POST /api/tickets: a clock of now and a single-use ticket for one game.
    Answer ticket();
    // GET /recordings/SHA.
    Answer recording(const std::string& sha);
    // GET /?dataset=NAME: the ranking page (page.cpp).
    Answer page(const std::string& dataset);
    // GET /race/SHA: how to race that recording in the window (page.cpp); host: the request's
    // Host header, https: whether it came over TLS (a proxy's X-Forwarded-Proto).
    Answer racePage(const std::string& sha, const std::string& host, bool https);

    // The answer to a refusal.
    static Answer refusal(const Refusal& refusal);

    // The day's challenge clock for the moment `now` (seconds since 1970): the day's start.
    static std::int64_t challengeClock(std::int64_t now);
    static std::string dayOf(std::int64_t seconds);
    // "2027-01-04 08:38 UTC": the form of every date the server shows.
    static std::string isoMinute(std::int64_t seconds);

    // The most rows one ranking read answers.
    static constexpr int kMaxRankingRows = 500;

private:
    // 0 when the address may send one more result now, else the seconds until it may.
    std::int64_t waitBeforeNext(const std::string& address);
    Answer checkedSubmit(const std::string& recording);
    // The refusal for a ticket that does not hold, or nothing, with the ticket read.
    std::optional<Refusal> ticketRefusal(const std::string& text, std::int64_t arrived, Ticket* ticket) const;
    const DataSet* dataSetNamed(const std::string& name) const;
    const DataSet* dataSetWithDigest(const std::string& digest) const;

    Store& store_;
    ResultChecker& checker_;
    Clock& clock_;
    std::vector<DataSet> dataSets_;
    ServiceOptions options_;
    TicketSigner signer_;

    struct Bucket {
        double tokens;
        std::int64_t lastMicroseconds;
    };
    std::mutex rateLock_;
    std::map<std::string, Bucket> buckets_;
};

// The data set digest a recording's header names ("sha256:" and 64 hex digits), read from its
// leading comment lines without trusting the rest: nothing when there is no such line; a
// refusal when the text is no recording.
std::optional<std::string> headerDataSet(const std::string& recording, std::optional<Refusal>* refused);
// Text made safe for HTML.
std::string htmlEscaped(const std::string& text);
