// The ranking's rules in one process: a clock and a checker of the test's own, a real SQLite
// store in a temporary folder. Each test sets the time and the checker's verdict, sends a
// recording and reads the answer as a client would.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sqlite3.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/replay/recording.h"
#include "server/race_picture.h"
#include "server/service.h"
#include "server/store.h"

using json = nlohmann::json;

namespace {

// 2027-01-04 00:00:00 UTC, a Monday's start.
constexpr std::int64_t kDay = 1799020800;
// Both the service's one data set and every recording from recordingText carry this digest, so the
// two match. The test of a data set the server lacks swaps it in the text for another of the same
// length.
const std::string kDigest = "sha256:" + std::string(64, 'a');

// The two clocks move apart on purpose. Tests of margins, tickets and challenges set `now`, in
// seconds; the rate limit's test moves only `steady`, in microseconds. The start at noon keeps a
// game begun near `now` away from midnight, where a seed would put it in a day's challenge.
class FakeClock final : public Clock {
public:
    std::int64_t now = kDay + 12 * 3600;
    std::int64_t steady = 1000000;
    std::int64_t nowSeconds() override { return now; }
    std::int64_t steadyMicroseconds() override { return steady; }
};

// Answers the verdict the test set, and counts its checks.
class FakeChecker final : public ResultChecker {
public:
    // Stays as it was last set: send() replaces it for each game, while sendText() leaves it, so a
    // test that calls sendText() or submit() itself sets it first if the checker is to be asked.
    CheckerVerdict verdict;
    int checks = 0;
    // The arguments are ignored, so the verdict never depends on the recording's text, and the
    // data set's folder need not exist. A count that has not moved shows an answer given without a
    // check.
    CheckerVerdict check(const std::string&, const std::string&, const std::string&) override {
        ++checks;
        return verdict;
    }
};

// A game the fake checker holds: its identity, seed, length and name, as the checker says them.
struct Game {
    // Two games with the same identity are one game to the service, which answers the second with
    // 200 and the first one's row. A test that sends several different games must give each its
    // own.
    std::string id = std::string(64, '1');
    // The time the game's clock started at, in seconds since 1970, while `ended` counts seconds
    // from that start. A game with seed now - 700 and ended 100 was over 600 s ago.
    std::int64_t seed = 0;
    std::int64_t ended = 100;
    std::string name = "ABC";
    int score = 500;
    // A dash stands for no ticket, which leaves the game to be judged by its own clock, or by its
    // seed as a day's challenge.
    std::string ticket = "-";
    std::string race = "-";  // the checker's: the score over the game's clock
};

// Builds the verdict of a game that passed. Claimed and reached scores are equal, and the date
// claimed is one no test's clock comes near, so it would stand out if it were shown as the date
// played.
CheckerVerdict held(const Game& game) {
    CheckerVerdict verdict;
    verdict.outcome = "held";
    // All values are text, numbers too. The event count of 3 decides how much of the script is
    // kept: the test of the stored recording expects "wait 5 x" to stay and "wait 7 q" to go.
    verdict.fields = {{"claimed", std::to_string(game.score)}, {"reached", std::to_string(game.score)},
                      {"level", "2"}, {"seed", std::to_string(game.seed)},
                      {"after", std::to_string(game.ended + 50)}, {"ended", std::to_string(game.ended)},
                      {"game", game.id}, {"events", "3"}, {"ticket", game.ticket},
                      {"date", "99/12/31"}, {"time", "23:59:59"}, {"name", game.name},
                      {"race", game.race}};
    return verdict;
}

// A recording that names the test's data set; `variant` makes its script (and so its canonical
// form) differ from another's.
std::string recordingText(int variant, const std::string& padding = "") {
    // The header is the same for every variant and always says 500 points. A game sent with
    // another score ranks by the verdict's: P6 of the race tests stands at 1100 under this same
    // header.
    RecordingHeader header;
    header.recorded = "2027-01-04 11:00:00";
    header.settings = "TITLE=0";
    header.points = 500;
    header.resultDate = "99/12/31";
    header.resultTime = "23:59:59";
    header.rankingName = "meridoka.scr";
    header.dataSet = kDigest;
    // The variant changes only the first wait: 0 gives "wait 10 CR" and 2 gives "wait 12 CR". The
    // padding goes in before that wait, where a test can put comments and blank lines that the
    // canonical form should drop.
    return formatRecording(header, "clock 2027-01-04 11:00:00\n" + padding + "wait " +
                                       std::to_string(10 + variant) + " CR\nwait 5 x\nwait 7 q\n");
}

class TempFolder {
public:
    // mkdtemp writes the folder's name over the X's in place, so it needs a buffer it may change.
    // `path` takes its own copy before `pattern` goes out of scope.
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "meridoka-rules-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

// Each test gets a fresh folder, database, checker and clock, so ranks, tickets and identities
// never carry over from one test to another.
class Rules : public ::testing::Test {
protected:
    Rules() : store(openSqliteStore(folder.path + "/ranking.sqlite", 50)) {}

    // Made at the first call, so that a test can change `options` beforehand; send(), sendText(),
    // rows() and newTicket() all come through here, and the options must be set before any of
    // them. The same service then serves the whole test, which lets its count of an address's
    // submissions build up.
    Service& service() {
        if (!service_) {
            service_ = std::make_unique<Service>(*store, checker, clock,
                                                 std::vector<DataSet>{{"default", "/nowhere", kDigest}},
                                                 options);
        }
        return *service_;
    }

    // Sends a recording the checker holds as `game`; the answer's status and body.
    std::pair<int, json> send(const Game& game, int variant = 0, const std::string& from = "10.0.0.1") {
        // The verdict is set before the submission because the service asks the checker during it.
        // It stays set afterwards, for any later sendText() in the same test.
        checker.verdict = held(game);
        return sendText(recordingText(variant), from);
    }
    // Sends the text under whatever verdict is set. The body must be JSON, for refusals as well,
    // since parse throws on anything else and so fails the test. The answer's headers are dropped;
    // a test that needs them calls submit() itself.
    std::pair<int, json> sendText(const std::string& text, const std::string& from = "10.0.0.1") {
        const Answer answer = service().submit(text, from);
        return {answer.status, json::parse(answer.body)};
    }
    // An empty day reads the open ranking, and a date such as "2027-01-04" that day's challenge.
    // The data set and the limit are left empty, for the service's defaults.
    json rows(const std::string& day = "") {
        return json::parse(service().rankings("", day, "").body)["rows"];
    }
    // The ticket carries the clock's time at this call, so a game played on it needs that same
    // time as its seed. Tests note clock.now before they move the clock on.
    std::string newTicket() { return json::parse(service().ticket().body)["ticket"]; }

    // The order of these members matters. The store is opened inside the folder, so the folder
    // comes first; destruction runs backwards, so the service goes before the store, checker and
    // clock it was made with, and the folder is removed last, once the store is closed.
    TempFolder folder;
    std::unique_ptr<Store> store;
    FakeChecker checker;
    FakeClock clock;
    ServiceOptions options;
    std::unique_ptr<Service> service_;
};

// A game's identity: 64 hex digits, one of a family by its number.
std::string gameId(char family, int n) {
    // The number goes into the last two hex digits: 20 ends in "14" and 99 in "63". Identities
    // within a family are distinct for numbers from 0 to 255 and repeat after that.
    static const char kHex[] = "0123456789abcdef";
    return std::string(62, family) + kHex[(n / 16) % 16] + kHex[n % 16];
}

// The seed is counted back from `now`, and a negative `startedAgo` puts the start ahead of the
// server's clock. No ticket is set. With 700 and 100 the game ended 600 s ago; with -119 and 0 it
// ends 119 s from now.
Game offline(std::int64_t startedAgo, std::int64_t ended, std::int64_t now, const std::string& id) {
    Game game;
    game.seed = now - startedAgo;
    game.ended = ended;
    game.id = id;
    return game;
}

// ---- Games played offline: the margin counts from the game's end on its own clock -----------

TEST_F(Rules, AnOfflineGameRanksOnlyWithinTheMarginAfterItsEnd) {
    // Set before the first send, which makes the service. The last case ended 8000 - 7201 = 799 s
    // ago, past this margin too, yet its refusal must be "too-long": the length is judged before
    // the margin.
    options.clockMarginSeconds = 600;
    struct Case {
        std::int64_t startedAgo, ended;
        int status;
        const char* code;
    } cases[] = {
        {700, 100, 201, ""},                 // arrived exactly at the margin's end
        {701, 100, 412, "stale-clock"},      // one second later
        {100, 100, 201, ""},
        {-119, 0, 201, ""},                  // a clock a little ahead of the server's
        {-121, 0, 412, "stale-clock"},       // a clock from the future
        {86400 + 100, 100, 412, "stale-clock"},  // a day older
        {8000, 7201, 403, "too-long"},       // longer than the longest game ranked
    };
    // Numbers both the identity and the script's variant, so that no case is answered as an
    // earlier one sent again.
    int n = 0;
    for (const Case& c : cases) {
        auto [status, body] = send(offline(c.startedAgo, c.ended, clock.now, gameId('0', n)), n);
        ++n;
        EXPECT_EQ(status, c.status) << "started " << c.startedAgo << " s ago, ended " << c.ended << ": " << body;
        // One check serves both outcomes: a refusal is compared by its code, an accepted game by
        // its kind, "clock". The empty code in the accepted cases is never compared.
        EXPECT_EQ(c.status >= 400 ? body["refused"] : body["kind"], c.status >= 400 ? c.code : "clock") << body;
    }
}

// ---- The day's challenge: open until the day's end plus the longest game ---------------------

TEST_F(Rules, ADaysChallengeRanksInItsDayUntilItCloses) {
    // Yesterday's challenge ends at kDay, so with this length it closes at kDay + 7200, and that
    // second still counts. A seed of exactly midnight is enough to enter without a ticket, and no
    // margin applies: the second case arrives 86299 s after its game's end and ranks.
    options.maxGameSeconds = 7200;
    struct Case {
        std::int64_t seed, arrived;
        int status;
        const char* day;  // the challenge it ranked in, or the refusal's code
    } cases[] = {
        {kDay, kDay + 3600, 201, "2027-01-04"},
        {kDay, kDay + 86399, 201, "2027-01-04"},
        {kDay - 86400, kDay + 1800, 201, "2027-01-03"},   // yesterday's, just after midnight
        {kDay - 86400, kDay + 7200, 201, "2027-01-03"},   // at the last second
        {kDay - 86400, kDay + 7201, 412, "challenge-over"},
        {kDay - 86400, kDay + 12 * 3600, 412, "challenge-over"},  // at noon, a day later
    };
    int n = 0;
    for (const Case& c : cases) {
        // The arrivals do not run forward: the third case is earlier than the second. Each
        // submission is judged only by the time the clock shows when it is sent.
        clock.now = c.arrived;
        Game game;
        game.seed = c.seed;
        game.id = gameId('c', n);
        auto [status, body] = send(game, n++);
        EXPECT_EQ(status, c.status) << body;
        EXPECT_EQ(status == 201 ? body["challenge"] : body["refused"], c.day) << body;
    }
    clock.now = kDay + 3600;
    // The first two cases ranked on the 4th and the next two on the 3rd; the two refused ones left
    // no row in either.
    EXPECT_EQ(rows("2027-01-04").size(), 2u);
    EXPECT_EQ(rows("2027-01-03").size(), 2u);
    EXPECT_EQ(rows().size(), 0u);  // none of them in the open ranking
}

// ---- Tickets -----------------------------------------------------------------------------------

TEST_F(Rules, ADealtGameRanksWheneverItArrivesWithinItsTicketsLifetime) {
    options.ticketDays = 7;
    // Noted before the clock moves, because the seed must equal the ticket's clock to the second;
    // one second's difference is refused as "ticket-clock".
    const std::int64_t dealt = clock.now;
    Game game;
    game.ticket = newTicket();
    game.seed = dealt;
    clock.now = dealt + 6 * 86400;  // long after any margin
    auto [status, body] = send(game);
    EXPECT_EQ(status, 201) << body;
    EXPECT_EQ(body["kind"], "ticket");
    EXPECT_EQ(body["date"], "2027-01-04 12:00 UTC");  // the ticket's clock, not the arrival
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0]["date"], "2027-01-04 12:00 UTC");
    EXPECT_EQ(rows()[0]["claimed"], "99/12/31 23:59:59");
}

// Each case is wrong in one way and right in the others, so its code shows which rule refused it.
// Seeds, arrivals and the altered tickets are all worked out from `dealt`.
TEST_F(Rules, EachBadTicketHasItsOwnRefusal) {
    options.ticketDays = 7;
    const std::int64_t dealt = clock.now;
    const std::string ticket = newTicket();

    // Another server, its own key.
    TempFolder otherFolder;
    std::unique_ptr<Store> otherStore = openSqliteStore(otherFolder.path + "/other.sqlite");
    // Shares the checker and the clock with the fixture's service but not the database. Its ticket
    // is dealt at the same second, so the key is what sets it apart, and the refusal is
    // "foreign-ticket" rather than "forged-ticket".
    Service other(*otherStore, checker, clock, {{"default", "/nowhere", kDigest}}, options);
    const std::string foreign = json::parse(other.ticket().body)["ticket"];

    // Puts a different digit in the last place whatever was there: a '0' becomes '1', and anything
    // else becomes '0'.
    std::string forged = ticket;
    forged.back() = forged.back() == '0' ? '1' : '0';
    std::string otherClock = ticket;  // the same signature over another clock
    // The ticket must hold its clock in plain decimal digits, or replace() throws and the test
    // fails. Both times have ten digits, 1799064000 and 1799060400, so the length stays the same.
    otherClock.replace(otherClock.find(std::to_string(dealt)), 10, std::to_string(dealt - 3600));

    // The ticket with another clock comes with a seed that agrees with it, so only the signature
    // can give it away. The expired one arrives a single second after its seven days, and the last
    // one is a good ticket whose game started one second off.
    struct Case {
        std::string ticket;
        std::int64_t seed, arrived;
        int status;
        const char* code;
    } cases[] = {
        {forged, dealt, dealt + 60, 403, "forged-ticket"},
        {otherClock, dealt - 3600, dealt + 60, 403, "forged-ticket"},
        {"1.nonsense", dealt, dealt + 60, 403, "forged-ticket"},
        {foreign, dealt, dealt + 60, 403, "foreign-ticket"},
        {ticket, dealt, dealt + 7 * 86400 + 1, 410, "expired-ticket"},
        {ticket, dealt + 1, dealt + 60, 412, "ticket-clock"},
    };
    int n = 0;
    for (const Case& c : cases) {
        clock.now = c.arrived;
        Game game;
        game.ticket = c.ticket;
        game.seed = c.seed;
        game.id = gameId('d', n);
        auto [status, body] = send(game, n++);
        EXPECT_EQ(status, c.status) << c.ticket << ": " << body;
        EXPECT_EQ(body["refused"], c.code) << c.ticket;
    }
    EXPECT_EQ(rows().size(), 0u);
}

// The second game copies the first one's ticket and seed and differs in its identity. A ticket is
// thus bound to the game it first ranked: that game may come again, another may not.
TEST_F(Rules, ATicketRanksOneGame) {
    const std::int64_t dealt = clock.now;
    Game first;
    first.ticket = newTicket();
    first.seed = dealt;
    first.id = std::string(64, 'e');
    EXPECT_EQ(send(first, 1).first, 201);
    Game second = first;
    second.id = std::string(64, 'f');
    auto [status, body] = send(second, 2);
    EXPECT_EQ(status, 409) << body;
    EXPECT_EQ(body["refused"], "reused-ticket");
    // The first game sent again is its own row, not a reuse.
    EXPECT_EQ(send(first, 3).first, 200);
    EXPECT_EQ(rows().size(), 1u);
}

// Unlike a dealt ticket, this one ranks any number of different games. Its clock is the day's
// start and not the moment it was asked for: it is fetched an hour into the day, and the games'
// seed is kDay.
TEST_F(Rules, TheChallengeTicketIsSharedAndClosesWithItsDay) {
    options.maxGameSeconds = 7200;
    clock.now = kDay + 3600;
    const std::string shared = json::parse(service().challenge().body)["ticket"];
    for (int n = 0; n < 2; ++n) {  // two players, one ticket
        Game game;
        game.ticket = shared;
        game.seed = kDay;
        game.id = gameId('a', n);
        auto [status, body] = send(game, n);
        EXPECT_EQ(status, 201) << body;
        EXPECT_EQ(body["challenge"], "2027-01-04");
        EXPECT_EQ(body["kind"], "challenge");
    }
    // The day ends at kDay + 86400 and the longest game adds 7200 s, so this is the first second
    // after the close. The late game has its own identity, since a game already ranked would be
    // answered with its row instead.
    clock.now = kDay + 86400 + 7201;
    Game late;
    late.ticket = shared;
    late.seed = kDay;
    late.id = std::string(64, 'b');
    auto [status, body] = send(late, 5);
    EXPECT_EQ(status, 412) << body;
    EXPECT_EQ(body["refused"], "challenge-over");
}

// The key is kept in the store, so servers over one database, or one server started again, accept
// each other's tickets.
TEST_F(Rules, TheTicketKeyIsTheDatabases) {
    const std::string ticket = newTicket();
    // A second server over the same database reads the first one's tickets.
    Service second(*store, checker, clock, {{"default", "/nowhere", kDigest}}, options);
    Game game;
    game.ticket = ticket;
    game.seed = clock.now;
    // Set by hand, because send() would go to the fixture's service and not to the second one.
    checker.verdict = held(game);
    const Answer answer = second.submit(recordingText(0), "10.0.0.1");
    EXPECT_EQ(answer.status, 201) << answer.body;
}

// ---- One game, one row -----------------------------------------------------------------------

TEST_F(Rules, TheSameGameUnderAnotherNameIsTheFirstSendersRow) {
    Game game = offline(100, 50, clock.now, std::string(64, '7'));
    // Variants 1 and 2 differ in their canonical text, so the second cannot be found as a stored
    // recording. It is checked again, and the identity in the verdict leads to the first row.
    auto [status, first] = send(game, 1);
    ASSERT_EQ(status, 201) << first;
    game.name = "THIEF";
    auto [again, body] = send(game, 2);  // another form: the checker finds the same game
    EXPECT_EQ(again, 200);
    EXPECT_EQ(body["duplicate"], true);
    EXPECT_EQ(body["name"], "ABC");
    EXPECT_EQ(body["rank"], 1);
    EXPECT_EQ(rows().size(), 1u);
}

// The look for an existing row must come before the margin. By then the game's end is five days
// old, and a new game with that clock would be refused as "stale-clock".
TEST_F(Rules, TheSameGameSentLateIsStillItsRowNotARefusal) {
    Game game = offline(100, 50, clock.now, std::string(64, '8'));
    ASSERT_EQ(send(game, 1).first, 201);
    clock.now += 5 * 86400;
    auto [status, body] = send(game, 2);
    EXPECT_EQ(status, 200) << body;
    EXPECT_EQ(body["duplicate"], true);
}

TEST_F(Rules, TheStoredRecordingIsCanonicalAndSentAgainNeedsNoReplay) {
    Game game = offline(100, 50, clock.now, std::string(64, '9'));
    checker.verdict = held(game);
    // A long comment, a CRLF line end and blank lines, none of which change what is played. Over
    // 5000 characters go in, and the kept form must still be under 400.
    const std::string padded = recordingText(0, "# " + std::string(5000, 'p') + "\r\n\n   \n");
    auto [status, body] = sendText(padded + "wait 100 x\n");
    ASSERT_EQ(status, 201) << body;
    // The address ends in the recording's own name after the last slash, which is what recording()
    // takes.
    const std::string path = body["recording"];
    const Answer kept = service().recording(path.substr(path.rfind('/') + 1));
    ASSERT_EQ(kept.status, 200);
    EXPECT_LT(kept.body.size(), 400u) << kept.body;
    EXPECT_EQ(kept.body.find("pppp"), std::string::npos);
    EXPECT_EQ(kept.body.find("wait 7 q"), std::string::npos);  // after the game's third event
    EXPECT_NE(kept.body.find("wait 5 x"), std::string::npos);
    // Counted after the first check, so that the comparison below shows whether sending the kept
    // text back caused another. The canonical form of a canonical text must be itself, or the
    // store would not find it.
    const int checks = checker.checks;
    auto [again, answer] = sendText(kept.body);
    EXPECT_EQ(again, 200);
    EXPECT_EQ(answer["duplicate"], true);
    EXPECT_EQ(checker.checks, checks);  // answered from the store, not replayed
}

// ---- What the checker's outcomes mean ----------------------------------------------------------

TEST_F(Rules, EachOutcomeOfTheCheckerIsItsOwnRefusal) {
    // Several outcomes share one answer: "old" and "data" both mean a data set the server cannot
    // use, and a check that ran out of time is treated like a game that was too long. A crash of
    // the checker gets a code of its own.
    struct Case {
        const char* outcome;
        int status;
        const char* code;
    } cases[] = {
        {"differs", 422, "score-differs"}, {"old", 409, "unknown-data-set"},
        {"data", 409, "unknown-data-set"}, {"too-long", 403, "too-long"},
        {"timeout", 403, "too-long"},      {"unranked", 400, "malformed"},
        {"items", 400, "malformed"},       {"malformed", 400, "malformed"},
        {"crashed", 422, "check-failed"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Replaces the whole verdict, leaving only the two scores in its fields, so each refusal
        // has to be made without a game's identity, seed or name.
        checker.verdict = CheckerVerdict{c.outcome, "why", {{"reached", "1"}, {"claimed", "2"}}};
        auto [status, body] = sendText(recordingText(n++));
        EXPECT_EQ(status, c.status) << c.outcome;
        EXPECT_EQ(body["refused"], c.code) << c.outcome;
    }
}

// The data set is read from the recording's header before the checker is asked, so the answer
// costs no replay. No verdict is set here, as none should be needed.
TEST_F(Rules, ARecordingOfADataSetTheServerLacksIsRefusedUnreplayed) {
    std::string text = recordingText(0);
    text.replace(text.find(kDigest), kDigest.size(), "sha256:" + std::string(64, 'b'));
    auto [status, body] = sendText(text);
    EXPECT_EQ(status, 409);
    EXPECT_EQ(body["refused"], "unknown-data-set");
    EXPECT_EQ(checker.checks, 0);
}

// The checker gives a name with underscores in place of spaces; the service turns them back before
// it answers.
TEST_F(Rules, ANameIsShownWithItsSpaces) {
    Game game = offline(100, 50, clock.now, std::string(64, '5'));
    game.name = "A_B_C";
    auto [status, body] = send(game);
    EXPECT_EQ(status, 201);
    EXPECT_EQ(body["name"], "A B C");
}

// ---- Dates -----------------------------------------------------------------------------------

TEST_F(Rules, ThePlayedDateIsTheServersNeverTheRecordingsClaim) {
    // The clock stands at 08:38:34. The game started at 08:36:54 and ended at 08:37:44, so the
    // expected 08:38 is the time of arrival, with the seconds cut off, and not the game's end.
    clock.now = kDay + 8 * 3600 + 38 * 60 + 34;
    Game game = offline(100, 50, clock.now, std::string(64, '4'));
    auto [status, body] = send(game);
    ASSERT_EQ(status, 201);
    EXPECT_EQ(body["date"], "2027-01-04 08:38 UTC");
    EXPECT_EQ(rows()[0]["date"], "2027-01-04 08:38 UTC");
    EXPECT_EQ(rows()[0]["claimed"], "99/12/31 23:59:59");
    const std::string page = service().page("").body;
    EXPECT_NE(page.find("2027-01-04 08:38 UTC"), std::string::npos);
}

// ---- The race: each game's score over its clock ---------------------------------------------

// A race as the ranking's JSON gives it.
json race(std::vector<int> seconds, std::vector<int> points) {
    // Two lists of equal length, where the entries at the same index make one point. A game
    // without a race has two empty lists, not a missing or null value.
    return {{"seconds", seconds}, {"points", points}};
}

// A race is kept only if it can be read and its last point is both the game's end and its score,
// here 100:500. Otherwise the row is stored with an empty race and the game ranks all the same.
TEST_F(Rules, ARankedGameKeepsTheRaceItsCheckNotedWhenItEndsWhereTheGameDid) {
    struct Case {
        const char* race;
        json expected;
    };
    // The game ends 100 s after its start, with 500 points.
    const Case cases[] = {
        {"0:0,50:200,100:500", race({0, 50, 100}, {0, 200, 500})},
        {"0:0,50:200", race({}, {})},  // not the game's end
        {"0:0,50:200,100:490", race({}, {})},  // nor its score
        {"0:0,50:200,90:500", race({}, {})},
        {"0:0,50:x,100:500", race({}, {})},  // no race
        {"-", race({}, {})},
    };
    int n = 0;
    for (const Case& c : cases) {
        Game game = offline(200, 100, clock.now, gameId('7', n));
        game.race = c.race;
        // The name carries the case's index, "R0" to "R5", which leads each row back to its case
        // below whatever order the ranking gives.
        game.name = std::string{'R', static_cast<char>('0' + n)};
        ASSERT_EQ(send(game, n).first, 201) << c.race;  // a game ranks with or without its race
        ++n;
    }
    const json all = rows();
    ASSERT_EQ(all.size(), std::size(cases));
    for (const json& row : all) {
        const int index = std::stoi(row["name"].get<std::string>().substr(1));
        EXPECT_EQ(row["race"], cases[index].expected) << cases[index].race;
    }
}

TEST_F(Rules, ThePageDrawsTheRacesOfItsTopGames) {
    for (int n = 0; n < 7; ++n) {
        Game game = offline(200, 100, clock.now, gameId('8', n));
        // Scores run from 500 for P0 to 1100 for P6, so the last game sent ranks first and P1
        // comes sixth. The race must end on the same score, or it would be dropped and no line
        // drawn.
        game.score = 500 + 100 * n;
        game.name = std::string{'P', static_cast<char>('0' + n)};
        game.race = "0:0,50:200,100:" + std::to_string(game.score);
        ASSERT_EQ(send(game, n).first, 201);
    }
    // The open ranking has its picture, the day's challenge (no result yet) none.
    std::string page = service().page("").body;
    const std::size_t picture = page.find("<svg class=\"race\"");
    ASSERT_NE(picture, std::string::npos);
    EXPECT_EQ(page.find("<svg", picture + 1), std::string::npos);
    EXPECT_LT(picture, page.find("<table"));
    // A game of the day's challenge: a picture of its own, after the open ranking's.
    Game day;
    // The seed at the day's start, with no ticket, puts this game in the day's challenge, so the
    // open ranking keeps its seven.
    day.seed = kDay;
    day.id = gameId('8', 99);
    day.name = "DAY";
    day.race = "0:0,100:500";
    ASSERT_EQ(send(day, 99).first, 201);
    page = service().page("").body;
    // `picture` was found in the page fetched earlier and is used again on this one. That holds as
    // long as whatever comes before the open ranking's picture has the same length in both.
    const std::size_t second = page.find("<svg class=\"race\"", picture + 1);
    ASSERT_NE(second, std::string::npos);
    const std::string daySvg = page.substr(second, page.find("</svg>", second) - second);
    EXPECT_NE(daySvg.find("<title>1. DAY: 500 in 1:40</title>"), std::string::npos);
    // The first and the last line found at one place mean that there is exactly one.
    EXPECT_EQ(daySvg.find("<polyline"), daySvg.rfind("<polyline"));
    const std::string svg = page.substr(picture, page.find("</svg>", picture) - picture);
    std::size_t lines = 0;
    for (std::size_t at = svg.find("<polyline"); at != std::string::npos; at = svg.find("<polyline", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, static_cast<std::size_t>(kRaceLines));
    EXPECT_NE(svg.find("1. P6 1100"), std::string::npos);
    EXPECT_EQ(svg.find("P1"), std::string::npos);  // 6th of 7: in the table only
    EXPECT_NE(page.find(">P1<"), std::string::npos);
}

// ---- The rate limit --------------------------------------------------------------------------

TEST_F(Rules, TheRateLimitCountsEachAddressAndRefills) {
    // Two a minute is one every 30 s, so once both are spent the wait told must lie between 1 and
    // 31 s.
    options.ratePerMinute = 2;
    auto status = [&](const std::string& from, int n) {
        return send(offline(100, 50, clock.now, gameId('3', n)), n, from).first;
    };
    EXPECT_EQ(status("10.0.0.1", 0), 201);
    EXPECT_EQ(status("10.0.0.1", 1), 201);
    // Sent directly, because the header with the wait is needed and sendText() drops headers.
    const Answer refused = service().submit(recordingText(2), "10.0.0.1");
    EXPECT_EQ(refused.status, 429);
    ASSERT_EQ(refused.headers.size(), 1u);
    EXPECT_EQ(refused.headers[0].first, "Retry-After");
    const int wait = std::stoi(refused.headers[0].second);
    EXPECT_GE(wait, 1);
    EXPECT_LE(wait, 31);
    EXPECT_EQ(status("10.0.0.2", 3), 201);  // another player is not held back
    // Only the steady clock moves, in microseconds: a wait of 30 s adds 30000000. The refill must
    // therefore not depend on the time of day, which stands still through the whole test.
    clock.steady += std::int64_t{wait} * 1000000;  // as long as the answer said
    EXPECT_EQ(status("10.0.0.1", 4), 201);
}

// ---- Reading the ranking ---------------------------------------------------------------------

TEST_F(Rules, EqualScoresRankTheEarlierFirstAndTheRankingPagesOn) {
    // All five arrive at the same second, so the order in which they were accepted has to settle
    // the ties. E is sent last but leads with 900; A, B, C and D follow at 500 each.
    for (int n = 0; n < 5; ++n) {
        Game game = offline(100, 50, clock.now, gameId('2', n));
        game.name = std::string(1, static_cast<char>('A' + n));
        game.score = n == 4 ? 900 : 500;
        EXPECT_EQ(send(game, n).first, 201);
    }
    const json all = rows();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0]["name"], "E");
    EXPECT_EQ(all[1]["name"], "A");
    EXPECT_EQ(all[2]["name"], "B");
    EXPECT_EQ(all[4]["name"], "D");
    // A limit of two after two rows skipped gives ranks 3 and 4, and "next" is 4, the rows skipped
    // plus the rows given. Ranks count from the top of the ranking, not of the page.
    const json page = json::parse(service().rankings("", "", "2", "2").body);
    ASSERT_EQ(page["rows"].size(), 2u);
    EXPECT_EQ(page["rows"][0]["rank"], 3);
    EXPECT_EQ(page["rows"][0]["name"], "B");
    EXPECT_EQ(page["next"], 4);
    const json capped = json::parse(service().rankings("", "", "100000").body);
    EXPECT_EQ(capped["rows"].size(), 5u);
    EXPECT_FALSE(capped.contains("next"));
}

// The database is empty, so the number of rows returned could not show the cap. The test looks
// instead at the limit that reaches the store, through a store that passes every call on and notes
// that one value.
TEST(RankingReads, ALimitIsCappedAtAPage) {
    TempFolder folder;
    std::unique_ptr<Store> store = openSqliteStore(folder.path + "/r.sqlite");
    FakeChecker checker;
    FakeClock clock;
    // A store that counts what it is asked for.
    struct Counting final : Store {
        Store& inner;
        // Stays -1 until the ranking is read, so a service that never asked the store would fail
        // the comparison too.
        int asked = -1;
        explicit Counting(Store& s) : inner(s) {}
        StoredResult add(const ResultRow& r, const std::string& t) override { return inner.add(r, t); }
        std::optional<StoredResult> find(const std::string& s) override { return inner.find(s); }
        std::optional<StoredResult> findGame(const std::string& d, const std::string& g) override {
            return inner.findGame(d, g);
        }
        std::vector<RankingRow> ranking(const std::string& d, const std::string& c, int limit,
                                        std::int64_t offset) override {
            asked = limit;
            return inner.ranking(d, c, limit, offset);
        }
        std::optional<std::string> recording(const std::string& s) override { return inner.recording(s); }
        int schemaVersion() override { return inner.schemaVersion(); }
        std::string ticketKey(const std::string& c) override { return inner.ticketKey(c); }
    } counting(*store);
    Service service(counting, checker, clock, {{"default", "/nowhere", kDigest}}, ServiceOptions{});
    service.rankings("", "", "100000");
    // Exactly the cap: asking for even one row more to see whether another page follows would fail
    // here.
    EXPECT_EQ(counting.asked, Service::kMaxRankingRows);
    EXPECT_LE(Service::kMaxRankingRows, 500);
}

// ---- The database ----------------------------------------------------------------------------

TEST_F(Rules, ALockedDatabaseIsUnavailableNotAFailure) {
    service();  // made (and its ticket key kept) before the lock
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((folder.path + "/ranking.sqlite").c_str(), &other), SQLITE_OK);
    // A second connection holds the lock, as another process on the same file might, so the
    // service's own connection cannot write until the rollback.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto [status, body] = send(offline(100, 50, clock.now, std::string(64, '6')));
    EXPECT_EQ(status, 503) << body;
    EXPECT_EQ(body["refused"], "unavailable");
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The same game is now accepted with 201. A 200 would mean that the attempt under the lock had
    // left a row behind.
    EXPECT_EQ(send(offline(100, 50, clock.now, std::string(64, '6'))).first, 201);
}

}  // namespace

namespace {

// ---- The schema's history ----------------------------------------------------------------------

TEST(Migrations, EachDatabaseHasEveryVersionInOrder) {
    // The sizes must agree before the loop, which reads both lists by one index. Versions start at
    // 1 and have no gaps, so the last one's version is also the number of migrations.
    ASSERT_EQ(sqliteMigrations().size(), postgresMigrations().size());
    for (std::size_t i = 0; i < sqliteMigrations().size(); ++i) {
        EXPECT_EQ(sqliteMigrations()[i].version, static_cast<int>(i) + 1) << sqliteMigrations()[i].name;
        EXPECT_EQ(postgresMigrations()[i].version, static_cast<int>(i) + 1) << postgresMigrations()[i].name;
        EXPECT_STREQ(sqliteMigrations()[i].name, postgresMigrations()[i].name);
    }
}

TEST(Stores, TheAddressesSchemeChoosesTheStore) {
    TempFolder folder;
    std::unique_ptr<Store> store = openStore("sqlite:" + folder.path + "/by-scheme.sqlite", 1);
    EXPECT_EQ(store->schemaVersion(), sqliteMigrations().back().version);
    EXPECT_TRUE(std::filesystem::exists(folder.path + "/by-scheme.sqlite"));
    // An unknown scheme is the caller's mistake and has its own exception, apart from a known
    // database that cannot be reached. For PostgreSQL the test names the temporary folder as the
    // host, which its client library takes as a socket's directory; no server listens there.
    EXPECT_THROW(openStore("mysql://somewhere/db", 1), std::invalid_argument);
    // A PostgreSQL address goes to PostgreSQL, which is not there.
    EXPECT_THROW(openStore("postgresql:///none?host=" + folder.path, 1), StoreUnavailable);
}

// A database as the server left it at `version`, with one ranked row as that version wrote it.
void makeOldDatabase(const std::string& file, int version) {
    // Runs the real migrations up to `version` and records each as applied, so that opening the
    // file with the store leaves only the later ones to run.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    std::string sql = "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL);";
    for (const Migration& migration : sqliteMigrations()) {
        if (migration.version > version) continue;
        sql += migration.sql;
        sql += "INSERT INTO schema_migrations VALUES (" + std::to_string(migration.version) + ", 0);";
    }
    // Before version 3 this column held the date the recording claimed; from then on it holds the
    // server's. The row is written in the form that fits the version asked for.
    const std::string played = version < 3 ? "'27/01/04 08:38:34'" : "'2027-01-04 08:38 UTC'";
    // The acceptance time is 08:38:34 on kDay, the source from which a migrated row can get its
    // server date, "2027-01-04 08:38 UTC". The results' columns are named, so the same statement
    // serves both versions used here.
    sql += "INSERT INTO recordings VALUES ('" + std::string(64, 'c') + "', 'old', 3);"
           "INSERT INTO results (recording, dataset, challenge, name, score, level, played, seed,"
           " accepted_at) VALUES ('" + std::string(64, 'c') + "', '" + kDigest + "', '', 'OLD', 700,"
           " 3, " + played + ", 5, " + std::to_string(kDay + 8 * 3600 + 38 * 60 + 34) + ");";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A game ranked by the store of today beside the old database's row.
ResultRow newRow(std::int32_t score) {
    // The recording and identity differ from the old row's, so it is added as a new game; the data
    // set is the same, and the challenge is left unset, so both stand in the open ranking.
    ResultRow row;
    row.recording = std::string(64, 'd');
    row.dataset = kDigest;
    row.game = std::string(64, 'e');
    row.name = "NEW";
    row.score = score;
    return row;
}

TEST(Migrations, RowsFromBeforeGamesHadIdentitiesKeepTheirRanksWithTheServersDates) {
    TempFolder folder;
    const std::string file = folder.path + "/old.sqlite";
    makeOldDatabase(file, 2);
    // Opening the store brings the file up to date: the old claimed date moves to `claimed`, and
    // `played` becomes the server's date. The rank and the row itself must survive this.
    std::unique_ptr<Store> store = openSqliteStore(file);
    EXPECT_EQ(store->schemaVersion(), sqliteMigrations().back().version);
    const std::vector<RankingRow> rows = store->ranking(kDigest, "", 10, 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].played, "2027-01-04 08:38 UTC");
    EXPECT_EQ(rows[0].claimed, "27/01/04 08:38:34");
    // A new game ranks beside it.
    EXPECT_EQ(store->add(newRow(800), "new").rank, 1);
    EXPECT_EQ(store->ranking(kDigest, "", 10, 0).size(), 2u);
}

TEST(Migrations, RowsFromBeforeRacesRankAndShowWithoutALine) {
    TempFolder folder;
    const std::string file = folder.path + "/old.sqlite";
    makeOldDatabase(file, 3);
    std::unique_ptr<Store> store = openSqliteStore(file);
    EXPECT_EQ(store->schemaVersion(), sqliteMigrations().back().version);
    // Below the old row's 700, so it ranks second. The race ends at its score, and the row goes
    // straight to the store, past the service's checks.
    ResultRow row = newRow(500);
    row.race = "0:0,20:500";
    EXPECT_EQ(store->add(row, "new").rank, 2);

    FakeChecker checker;
    FakeClock clock;
    Service service(*store, checker, clock, {{"default", "/nowhere", kDigest}}, {});
    const json rows = json::parse(service.rankings("", "", "").body)["rows"];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["name"], "OLD");
    // The old row has no race, and the service must show that as two empty lists, like a new game
    // whose race was not kept.
    EXPECT_EQ(rows[0]["race"], race({}, {}));
    EXPECT_EQ(rows[1]["race"], race({0, 20}, {0, 500}));
    // The picture has the new game's line only; the table has both.
    const std::string page = service.page("").body;
    const std::size_t picture = page.find("<svg class=\"race\"");
    ASSERT_NE(picture, std::string::npos);
    const std::string svg = page.substr(picture, page.find("</svg>", picture) - picture);
    EXPECT_EQ(svg.find("<polyline"), svg.rfind("<polyline"));
    // The line keeps its game's rank in the table, 2, although it is the only one in the picture.
    EXPECT_NE(svg.find("2. NEW 500"), std::string::npos);
    EXPECT_EQ(svg.find("OLD"), std::string::npos);
    EXPECT_NE(page.find(">OLD<"), std::string::npos);
}

}  // namespace
