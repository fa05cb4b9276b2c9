// The checks a result passes before it is ranked, the rankings, the challenge.
#include "server/service.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/replay/sha256.h"

using json = nlohmann::json;

namespace {

constexpr int kRankingRows = 100;
constexpr int kMaxRankingRows = 10000;
// A player's clock may run ahead of the server's by this much.
constexpr std::int64_t kClockAheadSeconds = 120;

Answer answer(int status, const json& body) {
    Answer out;
    out.status = status;
    out.body = body.dump() + "\n";
    return out;
}

bool isHex64(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// What each of the checker's outcomes means to the one who sent the recording.
Refusal refusalFor(const CheckerVerdict& verdict) {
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
        if (c == '_') c = ' ';
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x5A) c = '?';
    }
    return name;
}

}  // namespace

std::optional<std::string> headerDataSet(const std::string& recording,
                                         std::optional<Refusal>* refused) {
    static const std::string kFirst = "# meridoka ";
    if (recording.rfind(kFirst, 0) != 0) {
        *refused = Refusal{400, "malformed", "not a recording: it does not start as one"};
        return std::nullopt;
    }
    std::size_t at = 0;
    while (at < recording.size() && recording[at] == '#') {
        std::size_t end = recording.find('\n', at);
        if (end == std::string::npos) end = recording.size();
        const std::string line = recording.substr(at, end - at);
        static const std::string kData = "# data: sha256:";
        if (line.rfind(kData, 0) == 0) {
            const std::string hex = line.substr(kData.size());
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

std::int64_t Service::challengeClock(std::int64_t now) { return now - ((now % 86400) + 86400) % 86400; }

std::string Service::dayOf(std::int64_t seconds) {
    const std::time_t value = static_cast<std::time_t>(seconds);
    std::tm moment{};
    gmtime_r(&value, &moment);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &moment);
    return text;
}

std::int64_t SystemClock::nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t SystemClock::steadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Answer Service::refusal(const Refusal& refusal) {
    return answer(refusal.status, {{"refused", refusal.code}, {"reason", refusal.reason}});
}

Service::Service(Store& store, ResultChecker& checker, Clock& clock, std::vector<DataSet> dataSets,
                 ServiceOptions options)
    : store_(store),
      checker_(checker),
      clock_(clock),
      dataSets_(std::move(dataSets)),
      options_(std::move(options)) {}

const DataSet* Service::dataSetNamed(const std::string& name) const {
    for (const DataSet& set : dataSets_) {
        if (set.name == name || set.digest == name) return &set;
    }
    return nullptr;
}

const DataSet* Service::dataSetWithDigest(const std::string& digest) const {
    for (const DataSet& set : dataSets_) {
        if (set.digest == digest) return &set;
    }
    return nullptr;
}

// A bucket of tokens per address: a minute's worth at most, one more every 60/rate seconds.
bool Service::allowed(const std::string& address) {
    if (options_.ratePerMinute <= 0) return true;
    const std::int64_t now = clock_.steadyMicroseconds();
    const double capacity = options_.ratePerMinute;
    std::lock_guard<std::mutex> hold(rateLock_);
    if (buckets_.size() > 100000) buckets_.clear();  // a flood of addresses forgets the old ones
    auto [bucket, fresh] = buckets_.try_emplace(address, Bucket{capacity, now});
    Bucket& b = bucket->second;
    if (!fresh) {
        b.tokens = std::min(capacity, b.tokens + (now - b.lastMicroseconds) * capacity / 60e6);
        b.lastMicroseconds = now;
    }
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
}

Answer Service::submit(const std::string& body, const std::string& address) {
    if (!allowed(address)) {
        Answer out = refusal({429, "rate-limited", "too many results from this address; try again soon"});
        out.headers.emplace_back("Retry-After", "10");
        return out;
    }
    if (body.size() > options_.maxBody) {
        return refusal({413, "too-large",
                        "a recording is at most " + std::to_string(options_.maxBody) + " bytes"});
    }
    const std::int64_t arrived = clock_.nowSeconds();
    const std::string sha = sha256Hex(body);
    if (std::optional<RankedResult> known = store_.find(sha)) {
        return answer(200, {{"rank", known->rank}, {"duplicate", true},
                            {"recording", "/recordings/" + sha}});
    }

    std::optional<Refusal> refused;
    const std::optional<std::string> digest = headerDataSet(body, &refused);
    if (!digest) return refusal(*refused);
    const DataSet* set = dataSetWithDigest(*digest);
    if (set == nullptr) {
        return refusal({409, "unknown-data-set",
                        "this server has no data set " + digest->substr(0, 19) + "..."});
    }

    const CheckerVerdict verdict = checker_.check(body, set->folder, set->digest);
    if (verdict.outcome != "held") return refusal(refusalFor(verdict));
    const std::optional<std::string> played = playedAt(verdict);
    if (!played) return refusal({400, "malformed", "not a recording: a broken result line"});

    // The blocks follow from the clock the game read at its start: it must be a clock of the
    // time the result arrived, or the day's challenge.
    const std::int64_t seed = verdict.number("seed");
    const std::int64_t after = verdict.number("after", 0);
    const std::int64_t margin = options_.clockMarginSeconds;
    std::string challenge;
    const std::int64_t today = challengeClock(arrived);
    if (seed == today || seed == today - 86400) {
        challenge = dayOf(seed);
        if (arrived > seed + 86400 + after + margin) {
            return refusal({412, "stale-clock", "the challenge of " + challenge + " is over"});
        }
    } else if (seed > arrived + kClockAheadSeconds || arrived > seed + after + margin) {
        return refusal({412, "stale-clock",
                        "the game's clock does not fit the time it arrived (started " +
                            std::to_string(arrived - seed) + " s ago, played " +
                            std::to_string(after) + " s)"});
    }

    ResultRow row;
    row.recording = sha;
    row.dataset = set->digest;
    row.challenge = challenge;
    row.name = nameFrom(verdict);
    row.score = static_cast<std::int32_t>(verdict.number("reached", 0));
    row.level = static_cast<std::int32_t>(verdict.number("level", 0));
    row.played = *played;
    row.seed = seed;
    row.acceptedAt = arrived;
    RankedResult ranked;
    try {
        ranked = store_.add(row, body);
    } catch (const StoreFull&) {
        return refusal({507, "storage-full", "the ranking's disk is full; nothing was kept"});
    }
    json answered = {{"rank", ranked.rank}, {"duplicate", ranked.duplicate}, {"dataset", set->name},
                     {"score", row.score}, {"level", row.level}, {"name", row.name},
                     {"recording", "/recordings/" + sha}};
    if (!challenge.empty()) answered["challenge"] = challenge;
    return answer(ranked.duplicate ? 200 : 201, answered);
}

Answer Service::rankings(const std::string& name, const std::string& day, const std::string& limitText) {
    const DataSet* set = dataSetNamed(name.empty() ? dataSets_.front().name : name);
    if (set == nullptr) return refusal({404, "unknown-data-set", "no data set " + name});
    int limit = kRankingRows;
    if (!limitText.empty()) limit = std::clamp(std::atoi(limitText.c_str()), 1, kMaxRankingRows);
    json rows = json::array();
    for (const RankingRow& row : store_.ranking(set->digest, day, limit)) {
        rows.push_back({{"rank", row.rank}, {"name", row.name}, {"score", row.score},
                        {"level", row.level}, {"date", row.played},
                        {"recording", "/recordings/" + row.recording}});
    }
    json body = {{"dataset", set->name}, {"digest", set->digest}, {"rows", rows}};
    if (!day.empty()) body["challenge"] = day;
    return answer(200, body);
}

Answer Service::challenge() {
    const std::int64_t clock = challengeClock(clock_.nowSeconds());
    const std::time_t value = static_cast<std::time_t>(clock);
    std::tm moment{};
    gmtime_r(&value, &moment);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &moment);
    return answer(200, {{"day", dayOf(clock)}, {"clock", text}, {"seconds", clock},
                        {"until", clock + 86400}});
}

Answer Service::recording(const std::string& sha) {
    std::optional<std::string> body = store_.recording(sha);
    if (!body) return refusal({404, "not-found", "no such recording"});
    Answer out;
    out.body = std::move(*body);
    out.contentType = "text/plain; charset=us-ascii";
    out.headers.emplace_back("Content-Disposition",
                             "inline; filename=\"" + sha.substr(0, 16) + ".replay\"");
    return out;
}
