// The checks a result passes before it is ranked, the rankings, the challenge.
#include "server/service.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/replay/race.h"
#include "platform/replay/recording.h"
#include "platform/replay/sha256.h"

using json = nlohmann::json;

namespace {

// Used when the query gives no limit; a limit that is given is clamped to 1..kMaxRankingRows
// instead.
constexpr int kRankingRows = 100;
// A clock as a script's clock line gives it.
constexpr const char* kClockForm = "%Y-%m-%d %H:%M:%S";
// A player's clock may run ahead of the server's by this much.
constexpr std::int64_t kClockAheadSeconds = 120;

// Leaves the content type at Answer's default, application/json; an answer of another type has to
// be built by hand, as recording() does.
Answer answer(int status, const json& body) {
    Answer out;
    out.status = status;
    out.body = body.dump() + "\n";
    return out;
}

// Upper-case digits are refused, so a digest has one spelling and can be compared as plain text.
bool isHex64(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// What each of the checker's outcomes means to the one who sent the recording.
Refusal refusalFor(const CheckerVerdict& verdict) {
    // The caller must have dealt with "held" already: it has no branch here and would fall through
    // to the last line as a failed check.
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
    // Takes "check-failed" and any outcome not named above, so a new outcome of the checker is
    // refused until it gets its own branch.
    return {422, "check-failed", "the replay did not come to an end (" + verdict.reason + ")"};
}

// The date and time the recording claims for its row ("YY/MM/DD HH:MM:SS", the checker's
// fields), or nothing when they are not that.
std::optional<std::string> claimedAt(const CheckerVerdict& verdict) {
    // Only the shape is tested, not the calendar: "27/01/04" passes and so would "99/99/99". The
    // text is kept as the player's claim; the rules on time use the seed and the arrival instead.
    const std::string date = verdict.text("date");
    const std::string time = verdict.text("time");
    auto shaped = [](const std::string& text, char separator) {
        if (text.size() != 8) return false;
        for (std::size_t i = 0; i < 8; ++i) {
            const bool digit = text[i] >= '0' && text[i] <= '9';
            // Places 2 and 5 must hold the separator and the other six a digit.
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
        // Must come before the range test: '_' is 0x5F, above the 0x5A limit, and would turn into
        // '?' instead of a space.
        if (c == '_') c = ' ';
        // Keeps space to 'Z' and replaces the rest, lower-case letters included, so "AB_c" becomes
        // "AB ?". The name is then plain ASCII, which matters because the JSON library's dump()
        // throws on text that is not UTF-8.
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x5A) c = '?';
    }
    return name;
}

// The race the checker noted, kept when it is one and ends where the game did; else none (the
// game ranks all the same, only without its line in the picture).
std::string raceOf(const CheckerVerdict& verdict, std::int64_t ended, std::int32_t score) {
    const std::optional<std::vector<RacePoint>> race = parseRace(verdict.text("race"));
    // The last point must equal both the game's end and its score: a game that ended at 300 s with
    // 4200 points needs a race ending in exactly {300, 4200}.
    if (!race || race->empty() || race->back() != RacePoint{ended, score}) return "";
    // Written anew from the parsed points, so the row holds raceText's form rather than the
    // checker's own text.
    return raceText(*race);
}

// A stored race as the API gives it: {"seconds": [...], "points": [...]}, both empty for none
// (two flat lists: a read of 500 rows builds no array a point).
json raceJson(const std::string& text) {
    std::vector<std::int64_t> seconds;
    std::vector<std::int32_t> points;
    // Text that does not parse counts as no race, so one odd row cannot fail a whole ranking.
    // Entry i of both lists belongs to the same point.
    for (const RacePoint& point : parseRace(text).value_or(std::vector<RacePoint>{})) {
        seconds.push_back(point.seconds);
        points.push_back(point.points);
    }
    return {{"seconds", seconds}, {"points", points}};
}

}  // namespace

// Walks the leading '#' lines and lets the first "# data: sha256:" line decide; the first line
// without '#' ends the search. Every return of nothing sets *refused, which is why checkedSubmit
// reads it without a test.
std::optional<std::string> headerDataSet(const std::string& recording,
                                         std::optional<Refusal>* refused) {
    static const std::string kFirst = "# meridoka ";
    // rfind with position 0 compares the start only and does not search the whole body.
    if (recording.rfind(kFirst, 0) != 0) {
        *refused = Refusal{400, "malformed", "not a recording: it does not start as one"};
        return std::nullopt;
    }
    std::size_t at = 0;
    while (at < recording.size() && recording[at] == '#') {
        std::size_t end = recording.find('\n', at);
        // A last line without a newline ends at the text's end; the step to end + 1 then goes past
        // the size and stops the loop.
        if (end == std::string::npos) end = recording.size();
        std::string line = recording.substr(at, end - at);
        // With CRLF line ends the '\r' would count as a 65th digit and make a good digest look
        // broken.
        if (!line.empty() && line.back() == '\r') line.pop_back();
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

// The second remainder is for moments before 1970, where % gives a negative result. 100000 has
// remainder 13600 and gives 86400; -1 has remainder -1, made 86399, and gives -86400, the start of
// the day before.
std::int64_t Service::challengeClock(std::int64_t now) { return now - ((now % 86400) + 86400) % 86400; }

namespace {

// A moment in UTC, in strftime's form.
std::string utcText(std::int64_t seconds, const char* format) {
    const std::time_t value = static_cast<std::time_t>(seconds);
    std::tm moment{};
    gmtime_r(&value, &moment);
    // Room for the longest form in use, 20 characters and the closing zero. strftime leaves the
    // buffer's content undefined when the text does not fit, so a longer format needs a larger
    // buffer.
    char text[32];
    std::strftime(text, sizeof text, format, &moment);
    return text;
}

}  // namespace

// This text is also the key of a challenge: checkedSubmit stores it in the row and rankings()
// looks rows up by it, so a change of form would cut off the rows already kept.
std::string Service::dayOf(std::int64_t seconds) { return utcText(seconds, "%Y-%m-%d"); }

std::int64_t SystemClock::nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Steady, so setting the system's time neither fills nor drains the rate buckets.
std::int64_t SystemClock::steadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Service::isoMinute(std::int64_t seconds) { return utcText(seconds, "%Y-%m-%d %H:%M UTC"); }

// The code is for programs to test, the reason for people to read. Static, so that unavailable()
// can use it without a service.
Answer Service::refusal(const Refusal& refusal) {
    return answer(refusal.status, {{"refused", refusal.code}, {"reason", refusal.reason}});
}

// Store, checker and clock are held by reference and must outlive the service. The list of data
// sets must not be empty, since rankings() takes its first entry when no name is given. The signer
// works with the key the store returns, which need not be the random one offered to it.
Service::Service(Store& store, ResultChecker& checker, Clock& clock, std::vector<DataSet> dataSets,
                 ServiceOptions options)
    : store_(store),
      checker_(checker),
      clock_(clock),
      dataSets_(std::move(dataSets)),
      options_(std::move(options)),
      signer_(store.ticketKey(randomHex(32))) {}

// Takes a name or a digest, and the first match wins. The pointer leads into dataSets_, so the
// list must not change while one is in use.
const DataSet* Service::dataSetNamed(const std::string& name) const {
    for (const DataSet& set : dataSets_) {
        if (set.name == name || set.digest == name) return &set;
    }
    return nullptr;
}

// Matches digests only, since a recording names its data set by digest and not by a name local to
// this server.
const DataSet* Service::dataSetWithDigest(const std::string& digest) const {
    for (const DataSet& set : dataSets_) {
        if (set.digest == digest) return &set;
    }
    return nullptr;
}

// A bucket of tokens per address: a minute's worth at most, one more every 60/rate seconds.
std::int64_t Service::waitBeforeNext(const std::string& address) {
    if (options_.ratePerMinute <= 0) return 0;
    const std::int64_t now = clock_.steadyMicroseconds();
    const double capacity = options_.ratePerMinute;
    // Held to the end, because the reference to the bucket must not outlive a clear() by another
    // request.
    std::lock_guard<std::mutex> hold(rateLock_);
    if (buckets_.size() > 100000) buckets_.clear();  // a flood of addresses forgets the old ones
    // An address seen for the first time starts with a full bucket; try_emplace leaves a bucket
    // that exists as it is.
    auto [bucket, fresh] = buckets_.try_emplace(address, Bucket{capacity, now});
    Bucket& b = bucket->second;
    if (!fresh) {
        // Time becomes tokens in proportion: at 30 a minute, 2 seconds add 2000000 * 30 / 60e6 = 1
        // token. The cap keeps a long silence from saving up more than a minute's worth.
        b.tokens = std::min(capacity, b.tokens + (now - b.lastMicroseconds) * capacity / 60e6);
        // Moved on even when the request is then refused, as the time up to now has been credited
        // and must not count twice.
        b.lastMicroseconds = now;
    }
    // A refused request costs no token. At 30 a minute with 0.25 tokens left, 0.75 * 60 / 30 = 1.5
    // is cut to 1, and the added second makes the wait 2, so it does not end before the token is
    // there.
    if (b.tokens < 1) {
        // Whole seconds until the next token, at least one.
        return std::max<std::int64_t>(1, static_cast<std::int64_t>((1 - b.tokens) * 60 / capacity) + 1);
    }
    b.tokens -= 1;
    return 0;
}

namespace {

Answer unavailable() {
    Answer out = Service::refusal({503, "unavailable", "the ranking's database cannot be reached now"});
    // The sender may try again in 5 seconds; the fault lies in the database, not in the recording.
    out.headers.emplace_back("Retry-After", "5");
    return out;
}

// Shared by new and known rows, so a repeated sending reads like the first one apart from
// "duplicate" and the fields checkedSubmit adds for a new row.
json rowAnswer(const StoredResult& row, const DataSet& set) {
    json out = {{"rank", row.rank}, {"duplicate", row.duplicate}, {"dataset", set.name},
                {"score", row.score}, {"level", row.level}, {"name", row.name},
                {"recording", "/recordings/" + row.recording}};
    if (!row.challenge.empty()) out["challenge"] = row.challenge;
    return out;
}

}  // namespace

Answer Service::submit(const std::string& body, const std::string& address) {
    // Comes before any look at the body, so results that are refused later use up the address's
    // tokens too.
    if (const std::int64_t wait = waitBeforeNext(address)) {
        Answer out = refusal({429, "rate-limited", "too many results from this address; try again soon"});
        out.headers.emplace_back("Retry-After", std::to_string(wait));
        return out;
    }
    try {
        // StoreUnavailable from any store call inside ends up here; StoreFull is answered where
        // the row is added.
        return checkedSubmit(body);
    } catch (const StoreUnavailable&) {
        return unavailable();
    }
}

std::optional<Refusal> Service::ticketRefusal(const std::string& text, std::int64_t arrived,
                                              Ticket* ticket) const {
    // The caller and the lines below use *ticket only once the reading is Valid; the other
    // readings return at once.
    switch (signer_.read(text, ticket)) {
    case TicketSigner::Reading::Malformed:
    case TicketSigner::Reading::Forged:
        return Refusal{403, "forged-ticket", "the recording's ticket is not one this server signed"};
    case TicketSigner::Reading::Foreign:
        return Refusal{403, "foreign-ticket",
                       "the recording's ticket was signed with another server's key"};
    case TicketSigner::Reading::Valid: break;
    }
    if (ticket->shared()) {
        // The day's challenge ticket: the day's start, open until the day's end plus the
        // longest game.
        if (ticket->clock != challengeClock(ticket->clock) || ticket->clock > arrived) {
            // A shared ticket's clock must be exactly the start of a UTC day, and one that has
            // begun by the arrival.
            return Refusal{403, "forged-ticket", "the recording's challenge ticket names no day"};
        }
        // With the default 7200 s, a day's ticket is taken until 02:00 UTC of the next day, so a
        // game started just before midnight can still finish.
        if (arrived > ticket->clock + 86400 + options_.maxGameSeconds) {
            return Refusal{412, "challenge-over", "the challenge of " + dayOf(ticket->clock) + " is over"};
        }
        return std::nullopt;
    }
    // By default 7 * 86400 = 604800 s after the dealt clock. Widened before the product, which
    // would overflow a 32-bit int for a large number of days.
    if (arrived > ticket->clock + std::int64_t{options_.ticketDays} * 86400) {
        return Refusal{410, "expired-ticket",
                       "the recording's ticket expired (" + std::to_string(options_.ticketDays) +
                           " days after " + isoMinute(ticket->clock) + ")"};
    }
    return std::nullopt;
}

// Goes from cheap to costly: size, header and a lookup by hash come before the replay; after it
// come the lookup by game, the rules on the clock, and the storing. Each step relies on those
// before it, as the clock rules use values only the replay yields.
Answer Service::checkedSubmit(const std::string& body) {
    if (body.size() > options_.maxBody) {
        return refusal({413, "too-large",
                        "a recording is at most " + std::to_string(options_.maxBody) + " bytes"});
    }
    // Read before the replay, so the time the server spends checking does not count against the
    // sender.
    const std::int64_t arrived = clock_.nowSeconds();

    std::optional<Refusal> refused;
    const std::optional<std::string> digest = headerDataSet(body, &refused);
    if (!digest) return refusal(*refused);
    const DataSet* set = dataSetWithDigest(*digest);
    if (set == nullptr) {
        // 19 characters are "sha256:" and the first 12 digits, enough to recognise the set.
        return refusal({409, "unknown-data-set",
                        "this server has no data set " + digest->substr(0, 19) + "..."});
    }
    // A recording the server keeps (as /recordings/ gives it) is answered without a replay.
    if (std::optional<StoredResult> known = store_.find(sha256Hex(body))) {
        // Rows are kept under the hash of the canonical text, so this hit needs a body that equals
        // that text byte for byte. Other forms of the same game go on to the replay and are found
        // by findGame.
        known->duplicate = true;
        return answer(200, rowAnswer(*known, *set));
    }

    const CheckerVerdict verdict = checker_.check(body, set->folder, set->digest);
    // Past this line the replay has confirmed the recording, and the verdict's fields may be used.
    if (verdict.outcome != "held") return refusal(refusalFor(verdict));
    const std::optional<std::string> claimed = claimedAt(verdict);
    const std::string game = verdict.text("game");
    const std::int64_t events = verdict.number("events", 0);
    // A missing event count reads as 0 and is refused here, which also keeps the cast to an
    // unsigned size further down from wrapping.
    if (!claimed || !isHex64(game) || events <= 0) {
        return refusal({400, "malformed", "not a recording: a broken result line"});
    }
    // The same game in any form, under any name: the row it has already, its first sender's.
    if (std::optional<StoredResult> known = store_.findGame(set->digest, game)) {
        // Needs the replay's game value, so it cannot move up beside the first lookup.
        known->duplicate = true;
        return answer(200, rowAnswer(*known, *set));
    }

    const std::int64_t seed = verdict.number("seed");
    const std::int64_t ended = verdict.number("ended");
    // Bounds the game's own clock, counted from its start, not the time the replay took.
    if (ended < 0 || ended > options_.maxGameSeconds) {
        return refusal({403, "too-long", "the game runs longer than the server ranks (" +
                                             std::to_string(ended) + " s on its clock, at most " +
                                             std::to_string(options_.maxGameSeconds) + ")"});
    }

    // The blocks follow from the clock the game read at its start. Either the server dealt that
    // clock (a ticket), or it is the day's challenge, or the result arrives soon after the game
    // ended on that clock.
    std::string challenge;
    // Tells the sender which rule let the game in; it goes into the answer for a new row but not
    // into the row.
    std::string kind;
    // Stays empty unless a single-use ticket was sent. A challenge ticket leaves it empty as well,
    // since one ticket serves all of the day's players.
    std::string ticketNonce;
    // The arrival stands in for the date of play unless a single-use ticket gives the clock it was
    // dealt at.
    std::int64_t played = arrived;
    const std::string ticketText = verdict.text("ticket");
    // Both an empty field and "-" mean that the game had no ticket.
    if (!ticketText.empty() && ticketText != "-") {
        Ticket ticket;
        if (std::optional<Refusal> bad = ticketRefusal(ticketText, arrived, &ticket)) return refusal(*bad);
        // Ties the ticket to this game: without the test, a valid ticket would admit a game
        // started from any other clock.
        if (seed != ticket.clock) {
            return refusal({412, "ticket-clock", "the game did not start from its ticket's clock"});
        }
        if (ticket.shared()) {
            challenge = dayOf(ticket.clock);
            kind = "challenge";
        } else {
            ticketNonce = ticket.nonce;
            kind = "ticket";
            played = ticket.clock;
        }
    } else if (const std::int64_t today = challengeClock(arrived); seed == today || seed == today - 86400) {
        // A game begun from today's or yesterday's day start counts for the challenge even without
        // a ticket.
        challenge = dayOf(seed);
        kind = "challenge";
        // Can only hold for yesterday's seed, since a moment of today lies less than 86400 s after
        // today's start.
        if (arrived > seed + 86400 + options_.maxGameSeconds) {
            return refusal({412, "challenge-over", "the challenge of " + challenge + " is over"});
        }
    } else if (seed > arrived + kClockAheadSeconds ||
               arrived > seed + ended + options_.clockMarginSeconds) {
        // With the default margin of 600 s, a game that started at T and ended after 900 s may
        // arrive until T + 1500. The start may also lie up to 120 s after the arrival, for a
        // player's clock that runs ahead.
        return refusal({412, "stale-clock",
                        "the game's clock does not fit the time it arrived (started " +
                            std::to_string(arrived - seed) + " s ago, ended " +
                            std::to_string(ended) + " s after its start)"});
    } else {
        kind = "clock";
    }

    std::string error;
    // An empty result means failure, with the reason in error. The canonical text is what gets
    // hashed and stored, not the body as sent.
    const std::string canonical = canonicalRecording(body, static_cast<std::size_t>(events), &error);
    if (canonical.empty()) return refusal({400, "malformed", "not a recording: " + error});

    ResultRow row;
    row.recording = sha256Hex(canonical);
    row.dataset = set->digest;
    row.game = game;
    row.ticket = ticketNonce;
    row.challenge = challenge;
    row.name = nameFrom(verdict);
    // The score the replay reached, not the one the recording claims.
    row.score = static_cast<std::int32_t>(verdict.number("reached", 0));
    row.level = static_cast<std::int32_t>(verdict.number("level", 0));
    row.played = isoMinute(played);
    row.claimed = *claimed;
    row.seed = seed;
    row.ended = ended;
    row.acceptedAt = arrived;
    // Comes after row.score is set, because the race is kept only if it ends on that score.
    row.race = raceOf(verdict, ended, row.score);
    StoredResult ranked;
    try {
        // Catches only a full disk; a lost database passes on to submit() and becomes a 503.
        ranked = store_.add(row, canonical);
    } catch (const StoreFull&) {
        return refusal({507, "storage-full", "the ranking's disk is full; nothing was kept"});
    }
    // Tested before the answer is built, as the game was not ranked and there is no new row to
    // show.
    if (ranked.ticketReused) {
        return refusal({409, "reused-ticket", "the recording's ticket has ranked another game"});
    }
    json answered = rowAnswer(ranked, *set);
    // The store can still report a duplicate here, for instance when the same game was added by
    // another request during the replay. Kind and date describe this sending rather than the row
    // that stands, so they are left out.
    if (!ranked.duplicate) {
        answered["kind"] = kind;
        answered["date"] = row.played;
    }
    // 201 for a new row, 200 for one that was there already.
    return answer(ranked.duplicate ? 200 : 201, answered);
}

Answer Service::rankings(const std::string& name, const std::string& day, const std::string& limitText,
                         const std::string& afterText) {
    const DataSet* set = dataSetNamed(name.empty() ? dataSets_.front().name : name);
    if (set == nullptr) return refusal({404, "unknown-data-set", "no data set " + name});
    int limit = kRankingRows;
    // atoi gives 0 for text that is no number, which the clamp makes 1; "900" becomes 500.
    if (!limitText.empty()) limit = std::clamp(std::atoi(limitText.c_str()), 1, kMaxRankingRows);
    // Negative numbers and text that is no number start at the top. With after 200 and limit 100
    // the page covers ranks 201 to 300, and a full page names 300 as its "next".
    const std::int64_t after = afterText.empty() ? 0 : std::max<long long>(0, std::atoll(afterText.c_str()));
    json rows = json::array();
    try {
        for (const RankingRow& row : store_.ranking(set->digest, day, limit, after)) {
            rows.push_back({{"rank", row.rank}, {"name", row.name}, {"score", row.score},
                            {"level", row.level}, {"date", row.played}, {"claimed", row.claimed},
                            {"recording", "/recordings/" + row.recording}, {"race", raceJson(row.race)}});
        }
    } catch (const StoreUnavailable&) {
        return unavailable();
    }
    json body = {{"dataset", set->name}, {"digest", set->digest}, {"rows", rows}};
    if (!day.empty()) body["challenge"] = day;
    // A full page may have more after it.
    if (static_cast<int>(rows.size()) == limit) body["next"] = after + limit;
    return answer(200, body);
}

Answer Service::challenge() {
    const std::int64_t clock = challengeClock(clock_.nowSeconds());
    // "until" is the day's end, though ticketRefusal goes on taking results for the longest game
    // after that.
    return answer(200, {{"day", dayOf(clock)}, {"clock", utcText(clock, kClockForm)}, {"seconds", clock},
                        {"until", clock + 86400}, {"ticket", signer_.issue(clock, "day")}});
}

Answer Service::ticket() {
    const std::int64_t clock = clock_.nowSeconds();
    // The random nonce makes this ticket single-use, and its clock is the one the game has to
    // start from, as checkedSubmit compares the two. "until" follows the same sum as the expiry in
    // ticketRefusal.
    return answer(200, {{"ticket", signer_.issue(clock, randomHex(16))}, {"clock", utcText(clock, kClockForm)},
                        {"seconds", clock},
                        {"until", clock + std::int64_t{options_.ticketDays} * 86400}});
}

Answer Service::recording(const std::string& sha) {
    std::optional<std::string> body;
    try {
        // An empty optional means that the store has no such recording, which is a 404; a database
        // out of reach is a 503.
        body = store_.recording(sha);
    } catch (const StoreUnavailable&) {
        return unavailable();
    }
    if (!body) return refusal({404, "not-found", "no such recording"});
    Answer out;
    out.body = std::move(*body);
    // Replaces the JSON default, since the body is the recording's own text.
    out.contentType = "text/plain; charset=us-ascii";
    // Shown in the browser, and saved under the first 16 characters of the hash if the reader
    // keeps it.
    out.headers.emplace_back("Content-Disposition",
                             "inline; filename=\"" + sha.substr(0, 16) + ".replay\"");
    return out;
}
