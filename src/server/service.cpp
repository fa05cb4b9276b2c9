// The routes, the checks a result passes before it is ranked, and the ranking page.
#include "server/service.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/replay/sha256.h"

using json = nlohmann::json;

namespace {

// Rows per table on the page, and in the JSON ranking when the request gives no limit; the next
// constant caps a limit it does give.
constexpr int kRankingRows = 100;
constexpr int kMaxRankingRows = 10000;
// A player's clock may run ahead of the server's by this much.
constexpr std::int64_t kClockAheadSeconds = 120;

// Wall-clock time, because it is compared with the clock a game read at its start and stored as
// the time of acceptance.
std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Steady time, for measuring intervals only: a correction of the system clock must not fill or
// drain the rate buckets. Its zero point is arbitrary, so never mix it with nowSeconds().
std::int64_t nowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void answer(httplib::Response& response, int status, const json& body) {
    response.status = status;
    response.set_content(body.dump() + "\n", "application/json");
}

void refuse(httplib::Response& response, const Refusal& refusal) {
    answer(response, refusal.status, {{"refused", refusal.code}, {"reason", refusal.reason}});
}

// Capital letters are refused: digests are later compared as plain strings, so one spelling must
// stand for one value.
bool isHex64(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// What each of the checker's outcomes means to the one who sent the recording.
Refusal refusalFor(const CheckerVerdict& verdict) {
    // Call this only for a verdict other than "held", which has no branch of its own and would
    // come out as a failed check. An outcome that is not listed here also ends in the last return,
    // as 422.
    const std::string& outcome = verdict.outcome;
    if (outcome == "differs") {
        return {422, "score-differs",
                "the replay reached " + verdict.text("reached") + ", the recording claims " +
                    verdict.text("claimed")};
    }
    if (outcome == "old") return {409, "unknown-data-set", "a recording " + verdict.reason};
    if (outcome == "data") {
        return {409, "unknown-data-set", "the data set the replay found is not the recording's"};
    }
    if (outcome == "too-long" || outcome == "timeout") {
        return {403, "too-long", "the game runs longer than the server replays (" + verdict.reason + ")"};
    }
    if (outcome == "unranked") return {400, "malformed", "not a ranked result: " + verdict.reason};
    if (outcome == "items") return {400, "malformed", "the game was " + verdict.reason};
    if (outcome == "malformed") return {400, "malformed", "not a recording: " + verdict.reason};
    return {422, "check-failed", "the replay did not come to an end (" + verdict.reason + ")"};
}

// "YY/MM/DD HH:MM:SS" from the checker's fields, or nothing when they are not that.
std::optional<std::string> playedAt(const CheckerVerdict& verdict) {
    const std::string date = verdict.text("date");
    const std::string time = verdict.text("time");
    // Checks the shape alone, two digits, separator, two digits, separator, two digits, and not
    // the calendar: "99/99/99" passes, "9/10/11" fails on its length.
    auto shaped = [](const std::string& text, char separator) {
        if (text.size() != 8) return false;
        for (std::size_t i = 0; i < 8; ++i) {
            const bool digit = text[i] >= '0' && text[i] <= '9';
            if ((i == 2 || i == 5) ? text[i] != separator : !digit) return false;
        }
        return true;
    };
    if (!shaped(date, '/') || !shaped(time, ':')) return std::nullopt;
    return date + " " + time;
}

// The name as the game shows it: the checker writes spaces as '_', which the name entry never
// takes.
std::string nameFrom(const CheckerVerdict& verdict) {
    std::string name = verdict.text("name");
    for (char& c : name) {
        // The underscore (0x5F) lies above the upper bound tested next, so it has to become a
        // space first or it would turn into '?'. "A_B~" gives "A B?". The result is plain ASCII,
        // which the JSON writer accepts, but it can still hold '<' or '&', so the page has to
        // escape it.
        if (c == '_') c = ' ';
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x5A) c = '?';
    }
    return name;
}

const char* const kPageStyle = R"(
body{font-family:system-ui,sans-serif;margin:0;padding:1rem;background:#0b0b1e;color:#eee}
h1{font-size:1.4rem;margin:.2rem 0 1rem}h2{font-size:1.1rem;margin:1.5rem 0 .5rem}
nav a{margin-right:.8rem}a{color:#8cf}
table{border-collapse:collapse;width:100%;max-width:40rem}
th,td{padding:.35rem .4rem;text-align:left;border-bottom:1px solid #334}
td.n{text-align:right;font-variant-numeric:tabular-nums}
.name{font-family:ui-monospace,monospace;white-space:pre;letter-spacing:.05em}
p.note{color:#aab;font-size:.9rem;max-width:40rem}
@media (max-width:30rem){th.level,td.level,th.date,td.date{display:none}}
)";

}  // namespace

// Works in one pass over the input, so the ampersands it writes are not escaped again. Both kinds
// of quote are replaced, which lets the result stand inside an attribute as well as between tags.
std::string htmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Whenever this returns nothing it has filled *refused, so the caller may read the refusal without
// a further test; the pointer must not be null. The digest is only the sender's claim: it picks
// the folder to replay against, and the checker has its own outcome for a data set that does not
// match.
std::optional<std::string> headerDataSet(const std::string& recording,
                                         std::optional<Refusal>* refused) {
    static const std::string kFirst = "# meridoka ";
    if (recording.rfind(kFirst, 0) != 0) {
        *refused = Refusal{400, "malformed", "not a recording: it does not start as one"};
        return std::nullopt;
    }
    std::size_t at = 0;
    // Only the unbroken run of '#' lines at the top counts; an empty line or the first line of
    // other text ends the search. The first data line decides, even if another follows.
    while (at < recording.size() && recording[at] == '#') {
        std::size_t end = recording.find('\n', at);
        // A last line without a newline is still read; the step past its end then stops the loop.
        if (end == std::string::npos) end = recording.size();
        const std::string line = recording.substr(at, end - at);
        static const std::string kData = "# data: sha256:";
        if (line.rfind(kData, 0) == 0) {
            const std::string hex = line.substr(kData.size());
            // The rest of the line must be exactly the 64 digits, so a trailing space or carriage
            // return makes it a broken line.
            if (!isHex64(hex)) {
                *refused = Refusal{400, "malformed", "not a recording: a broken 'data' line"};
                return std::nullopt;
            }
            return "sha256:" + hex;
        }
        at = end + 1;
    }
    *refused = Refusal{409, "unknown-data-set",
                       "a recording made before recordings named their data set"};
    return std::nullopt;
}

// Rounds down to midnight UTC. Adding a day before the second remainder keeps it from being
// negative for times before 1970: 90000 gives 86400, and -1 gives -86400 rather than 0.
std::int64_t Service::challengeClock(std::int64_t now) { return now - ((now % 86400) + 86400) % 86400; }

// The UTC day as text, which is also the key that challenge results are stored and looked up
// under. gmtime_r fills a local struct, so request threads do not share a buffer.
std::string Service::dayOf(std::int64_t seconds) {
    const std::time_t value = static_cast<std::time_t>(seconds);
    std::tm moment{};
    gmtime_r(&value, &moment);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &moment);
    return text;
}

// The store and checker are held by reference and must outlive the service. dataSets must not be
// empty: its first entry is the default for the ranking route and the page, which take front()
// without a test.
Service::Service(Store& store, Checker& checker, std::vector<DataSet> dataSets, ServiceOptions options)
    : store_(store),
      checker_(checker),
      dataSets_(std::move(dataSets)),
      options_(std::move(options)),
      http_(std::make_unique<httplib::Server>()) {
    const int threads = options_.threads;
    // The server calls this factory when it starts to listen and owns the pool it returns. The
    // thread count is captured by value, so the factory does not depend on this object.
    http_->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    http_->set_payload_max_length(options_.maxBody);
    http_->set_read_timeout(options_.readTimeoutSeconds, 0);
    http_->set_write_timeout(options_.readTimeoutSeconds, 0);
    // An idle kept-alive connection occupies a pool thread, so it is let go after five seconds.
    http_->set_keep_alive_timeout(5);
    // The ranking is public and takes no credentials: a web game served from anywhere may send
    // its results and read the answers.
    http_->set_default_headers({{"Access-Control-Allow-Origin", "*"}});
    routes();
}

Service::~Service() = default;

int Service::bind(const std::string& address, int port) {
    // The two library calls report differently, one with the port or -1 and the other with a bool;
    // both are brought to the port or -1 here. The socket already listens after this, so the queue
    // can be widened before serve() runs.
    const int bound = port == 0 ? http_->bind_to_any_port(address)
                                : (http_->bind_to_port(address, port) ? port : -1);
    if (bound > 0) widenBacklog(bound);
    return bound;
}

// The HTTP library listens with a queue of five waiting connections, which a few dozen clients
// connecting at once overflow (their connections are refused). Listening again on the same
// socket lengthens the queue.
void Service::widenBacklog(int port) {
    // The library keeps its socket to itself, so the descriptors after the three standard streams
    // are searched for it. Numbers that are closed or are not sockets simply fail getsockopt and
    // are passed over.
    for (int fd = 3; fd < 1024; ++fd) {
        int listening = 0;
        socklen_t size = sizeof listening;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) continue;
        sockaddr_storage where{};
        socklen_t length = sizeof where;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) != 0) continue;
        // Ports are stored in network byte order and need ntohs before comparison. Other address
        // families yield -1, which matches no bound port.
        const int found = where.ss_family == AF_INET
                              ? ntohs(reinterpret_cast<sockaddr_in*>(&where)->sin_port)
                              : where.ss_family == AF_INET6
                                    ? ntohs(reinterpret_cast<sockaddr_in6*>(&where)->sin6_port)
                                    : -1;
        // A second listen() on a listening socket changes only its queue length, and the system
        // may cap the 1024 at its own limit.
        if (found == port) listen(fd, 1024);
    }
}

// Blocks the calling thread and needs a successful bind() first, so stop() has to come from
// another thread.
void Service::serve() { http_->listen_after_bind(); }
// A stop asked for before serve() has begun to listen would be lost: it waits for that.
void Service::stop() {
    while (!http_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    http_->stop();
}

// Accepts the short name or the full digest, and the first match wins. The pointer leads into
// dataSets_, so it stays good only while that vector is unchanged.
const DataSet* Service::dataSetNamed(const std::string& name) const {
    for (const DataSet& set : dataSets_) {
        if (set.name == name || set.digest == name) return &set;
    }
    return nullptr;
}

// Digest only: a recording has to name the exact data, so a display name must not match here.
const DataSet* Service::dataSetWithDigest(const std::string& digest) const {
    for (const DataSet& set : dataSets_) {
        if (set.digest == digest) return &set;
    }
    return nullptr;
}

// A bucket of tokens per address: a minute's worth at most, one more every 60/rate seconds.
bool Service::allowed(const std::string& address) {
    if (options_.ratePerMinute <= 0) return true;
    const std::int64_t now = nowMicroseconds();
    const double capacity = options_.ratePerMinute;
    std::lock_guard<std::mutex> hold(rateLock_);
    // Clearing has to come before the lookup, since it would invalidate the bucket reference taken
    // below. Afterwards each address starts again with a full bucket.
    if (buckets_.size() > 100000) buckets_.clear();  // a flood of addresses forgets the old ones
    auto [bucket, fresh] = buckets_.try_emplace(address, Bucket{capacity, now});
    Bucket& b = bucket->second;
    if (!fresh) {
        // At 30 a minute, 10 seconds bring 10,000,000 * 30 / 60,000,000 = 5 tokens, and the total
        // stops at 30. Tokens are fractional so that the small gains between quick requests add up
        // instead of being rounded away.
        b.tokens = std::min(capacity, b.tokens + (now - b.lastMicroseconds) * capacity / 60e6);
        b.lastMicroseconds = now;
    }
    // A refused request costs no token, so repeated attempts do not push back the moment the next
    // one is let in.
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
}

void Service::routes() {
    // Any refusal httplib makes by itself (a body over the limit, a path it does not know) gets a
    // line of reason as well.
    http_->set_error_handler([this](const httplib::Request&, httplib::Response& response) {
        // The library calls this for error statuses set by the handlers too; a body means the
        // reason is already written and must be kept.
        if (!response.body.empty()) return;
        if (response.status == 413) {
            refuse(response, {413, "too-large",
                              "a recording is at most " + std::to_string(options_.maxBody) + " bytes"});
        } else if (response.status == 404) {
            refuse(response, {404, "not-found", "no such page"});
        } else {
            refuse(response, {response.status, "refused", "the request was refused"});
        }
    });
    // Store and checker failures that a handler does not catch end here as JSON answers.
    // StoreUnavailable is caught before std::exception, its base, or it would be reported as 500
    // instead of 503 with a time to retry.
    http_->set_exception_handler([](const httplib::Request&, httplib::Response& response,
                                    std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const StoreUnavailable&) {
            refuse(response, {503, "unavailable", "the ranking's database cannot be reached now"});
            response.set_header("Retry-After", "5");
        } catch (const std::exception& e) {
            refuse(response, {500, "failed", e.what()});
        } catch (...) {
            refuse(response, {500, "failed", "an unknown failure"});
        }
    });

    http_->Post("/api/results", [this](const httplib::Request& q, httplib::Response& r) { submit(q, r); });
    http_->Get("/api/rankings", [this](const httplib::Request& q, httplib::Response& r) {
        rankings(q, r, dataSets_.front().name);
    });
    http_->Get(R"(/api/rankings/([^/]+))", [this](const httplib::Request& q, httplib::Response& r) {
        rankings(q, r, q.matches[1]);
    });
    // Gives clients the server's own idea of the day, so they can start from the seed submit()
    // will recognise. "until" is the next midnight UTC, when a new challenge begins; submit()
    // still takes late arrivals for a while after it.
    http_->Get("/api/challenge", [](const httplib::Request&, httplib::Response& r) {
        const std::int64_t clock = challengeClock(nowSeconds());
        const std::time_t value = static_cast<std::time_t>(clock);
        std::tm moment{};
        gmtime_r(&value, &moment);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &moment);
        answer(r, 200, {{"day", dayOf(clock)}, {"clock", text}, {"seconds", clock},
                        {"until", clock + 86400}});
    });
    // The pattern admits only 64 lowercase hex digits, so the match can go into the file name
    // header without quoting. Any other path falls through to the 404 of the error handler.
    http_->Get(R"(/recordings/([0-9a-f]{64}))", [this](const httplib::Request& q, httplib::Response& r) {
        std::optional<std::string> body = store_.recording(q.matches[1]);
        if (!body) return refuse(r, {404, "not-found", "no such recording"});
        r.set_header("Content-Disposition",
                     "inline; filename=\"" + std::string(q.matches[1]).substr(0, 16) + ".replay\"");
        r.set_content(*body, "text/plain; charset=us-ascii");
    });
    http_->Get("/", [this](const httplib::Request& q, httplib::Response& r) { page(q, r); });
    if (!options_.webFolder.empty()) {
        http_->set_mount_point("/play", options_.webFolder);
        // The web game served here shares its results here (when the folder has no such file).
        http_->Get("/play/ranking-server.json", [](const httplib::Request&, httplib::Response& r) {
            answer(r, 200, {{"server", "/"}});
        });
    }
}

// Runs the cheap checks first and the replay last: rate, size, known hash, header, data set, then
// checker, clock and store. Each failed step answers and returns, so nothing is stored before the
// final add(). Everything ranked comes from the checker's verdict, not from the sender's text.
void Service::submit(const httplib::Request& request, httplib::Response& response) {
    if (!allowed(request.remote_addr)) {
        response.set_header("Retry-After", "10");
        return refuse(response, {429, "rate-limited", "too many results from this address; try again soon"});
    }
    const std::string& body = request.body;
    if (body.size() > options_.maxBody) {
        return refuse(response, {413, "too-large",
                                 "a recording is at most " + std::to_string(options_.maxBody) + " bytes"});
    }
    // Taken before the replay, so the time the checker needs does not count against the sender in
    // the clock test below.
    const std::int64_t arrived = nowSeconds();
    const std::string sha = sha256Hex(body);
    // The hash of the whole body is the recording's key, so sending the same bytes again gets the
    // existing rank without another replay. It has still used a rate token.
    if (std::optional<RankedResult> known = store_.find(sha)) {
        return answer(response, 200, {{"rank", known->rank}, {"duplicate", true},
                                      {"recording", "/recordings/" + sha}});
    }

    std::optional<Refusal> refused;
    const std::optional<std::string> digest = headerDataSet(body, &refused);
    if (!digest) return refuse(response, *refused);
    const DataSet* set = dataSetWithDigest(*digest);
    if (set == nullptr) {
        return refuse(response, {409, "unknown-data-set",
                                 "this server has no data set " + digest->substr(0, 19) + "..."});
    }

    const CheckerVerdict verdict = checker_.check(body, set->folder, set->digest);
    // Only "held" goes on; the fields read below are taken from that verdict.
    if (verdict.outcome != "held") return refuse(response, refusalFor(verdict));
    const std::optional<std::string> played = playedAt(verdict);
    if (!played) return refuse(response, {400, "malformed", "not a recording: a broken result line"});

    // The blocks follow from the clock the game read at its start: it must be a clock of the
    // time the result arrived, or the day's challenge.
    const std::int64_t seed = verdict.number("seed");
    const std::int64_t after = verdict.number("after", 0);
    const std::int64_t margin = options_.clockMarginSeconds;
    std::string challenge;
    const std::int64_t today = challengeClock(arrived);
    // A seed exactly at today's or yesterday's midnight marks a challenge game. Yesterday's is
    // accepted because a game may begin before midnight and arrive after it.
    if (seed == today || seed == today - 86400) {
        challenge = dayOf(seed);
        // The game may start up to the end of its day, then gets its own length and the margin.
        // With 1200 seconds played and a margin of 600, yesterday's challenge is taken until 00:30
        // UTC today.
        if (arrived > seed + 86400 + after + margin) {
            return refuse(response, {412, "stale-clock", "the challenge of " + challenge + " is over"});
        }
    } else if (seed > arrived + kClockAheadSeconds || arrived > seed + after + margin) {
        return refuse(response, {412, "stale-clock",
                                 "the game's clock does not fit the time it arrived (started " +
                                     std::to_string(arrived - seed) + " s ago, played " +
                                     std::to_string(after) + " s)"});
    }

    ResultRow row;
    row.recording = sha;
    // Stored by digest, not by name, so the results stay with the data they were played on if a
    // set is renamed.
    row.dataset = set->digest;
    row.challenge = challenge;
    row.name = nameFrom(verdict);
    // The score the replay reached is kept, not the one the recording claims.
    row.score = static_cast<std::int32_t>(verdict.number("reached", 0));
    row.level = static_cast<std::int32_t>(verdict.number("level", 0));
    row.played = *played;
    row.seed = seed;
    row.acceptedAt = arrived;
    RankedResult ranked;
    // Only a full disk is handled here; StoreUnavailable passes on to the exception handler, which
    // answers 503.
    try {
        ranked = store_.add(row, body);
    } catch (const StoreFull&) {
        return refuse(response, {507, "storage-full", "the ranking's disk is full; nothing was kept"});
    }
    json answered = {{"rank", ranked.rank}, {"duplicate", ranked.duplicate}, {"dataset", set->name},
                     {"score", row.score}, {"level", row.level}, {"name", row.name},
                     {"recording", "/recordings/" + sha}};
    if (!challenge.empty()) answered["challenge"] = challenge;
    // Two copies sent at once can both miss the lookup above; add() then marks the later one as a
    // duplicate, and it gets 200 instead of 201.
    answer(response, ranked.duplicate ? 200 : 201, answered);
}

void Service::rankings(const httplib::Request& request, httplib::Response& response,
                       const std::string& name) {
    const DataSet* set = dataSetNamed(name);
    if (set == nullptr) return refuse(response, {404, "unknown-data-set", "no data set " + name});
    const std::string day = request.get_param_value("day");
    int limit = kRankingRows;
    if (request.has_param("limit")) {
        // Text that is not a number reads as 0 and becomes 1; 50000 becomes 10000. The store is
        // therefore never asked for a zero, negative or unbounded number of rows.
        limit = std::clamp(std::atoi(request.get_param_value("limit").c_str()), 1, kMaxRankingRows);
    }
    json rows = json::array();
    for (const RankingRow& row : store_.ranking(set->digest, day, limit)) {
        rows.push_back({{"rank", row.rank}, {"name", row.name}, {"score", row.score},
                        {"level", row.level}, {"date", row.played},
                        {"recording", "/recordings/" + row.recording}});
    }
    json body = {{"dataset", set->name}, {"digest", set->digest}, {"rows", rows}};
    // The day is echoed only when one was asked for, so its absence tells a client that this is
    // the open ranking.
    if (!day.empty()) body["challenge"] = day;
    answer(response, 200, body);
}

void Service::page(const httplib::Request& request, httplib::Response& response) {
    const std::string wanted = request.get_param_value("dataset");
    const DataSet* set = dataSetNamed(wanted.empty() ? dataSets_.front().name : wanted);
    // Unlike the JSON route, which answers 404, the page shows the first data set when the name is
    // unknown.
    if (set == nullptr) set = &dataSets_.front();
    const std::string today = dayOf(challengeClock(nowSeconds()));

    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
            "<title>meridoka ranking</title><style>"
         << kPageStyle << "</style></head><body>\n<h1>meridoka: the shared ranking</h1>\n<nav>";
    for (const DataSet& other : dataSets_) {
        html << "<a href=\"/?dataset=" << htmlEscaped(other.name) << "\">" << htmlEscaped(other.name)
             << "</a>";
    }
    if (!options_.webFolder.empty()) html << "<a href=\"/play/\">play</a>";
    html << "</nav>\n";
    // Writes one ranking into the shared stream, so the order of the calls below is the order on
    // the page. Each call queries the store again, and an exception there leaves no half-written
    // page, because the response is set only at the end.
    auto table = [&](const std::string& title, const std::string& day) {
        html << "<h2>" << htmlEscaped(title) << "</h2>\n";
        const std::vector<RankingRow> rows = store_.ranking(set->digest, day, kRankingRows);
        if (rows.empty()) {
            html << "<p class=\"note\">No result yet.</p>\n";
            return;
        }
        html << "<table><tr><th class=\"n\">#</th><th>name</th><th class=\"n\">score</th>"
                "<th class=\"n level\">level</th><th class=\"date\">date</th><th></th></tr>\n";
        for (const RankingRow& row : rows) {
            // The recording's key is a hex hash, so the link goes into the attributes unescaped,
            // while name and date pass through htmlEscaped.
            const std::string link = "/recordings/" + row.recording;
            html << "<tr><td class=\"n\">" << row.rank << "</td><td class=\"name\">"
                 << htmlEscaped(row.name) << "</td><td class=\"n\">" << row.score
                 << "</td><td class=\"n level\">" << row.level << "</td><td class=\"date\">"
                 << htmlEscaped(row.played) << "</td><td><a href=\"" << link << "\">recording</a>";
            // Watching needs the web game, so the link appears only when its folder is served
            // under /play.
            if (!options_.webFolder.empty()) {
                html << " <a href=\"/play/?replay=" << link << "\">watch</a>";
            }
            html << "</td></tr>\n";
        }
        html << "</table>\n";
    };
    table("Data set " + set->name, "");
    table("Today's challenge (" + today + ")", today);
    html << "<p class=\"note\">Every row is a recording this server replayed with the game's own "
            "engine on this data set: the game was played to that score. Who pressed the keys, "
            "no replay can tell.</p>\n</body></html>\n";
    response.set_content(html.str(), "text/html; charset=utf-8");
}
