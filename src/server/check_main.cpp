// meridoka-server-check: the ranking server's checker, one process per submitted recording.
// The server starts it in a private, empty folder with the data set to check against in
// MERIDOKA, under limits of CPU time, memory and file size, and reads its one line of verdict.
//
//   meridoka-server-check [--max-polls N] [--data-digest sha256:...] RECORDING
//       replays RECORDING on the scripted machine as fast as it goes and prints
//       "verdict OUTCOME claimed=.. reached=.. level=.. seed=.. after=.. polls=.. ended=..
//        game=.. events=.. ticket=.. date=.. time=.. name=.."
//       (--data-digest: the data set's digest as the server found it with --digest, taken as
//       it is instead of hashing the files again for every check)
//   meridoka-server-check --digest
//       prints "digest sha256:..." for the data set the game finds with no items given
//
// OUTCOME is one of: held (the replay reached the score the header claims, and the game ranked
// it under the name given), differs, unranked (no name was entered), malformed, old (made before
// recordings named their data set), items (started with items on its command line), data (the
// data set found is not the recording's) and too-long (more polls than allowed).
//
// What makes the claimed game one game: `game` is the SHA-256 over the data set, the clock its
// blocks were seeded from, and every key it took with the polls since that seeding, up to its
// end (so comments, header lines, line ends, the name entered and input after the game change
// nothing of it). `ended` is the second of the game's own clock, counted from its seeding, at
// which it ended; `events` the number of script events carried out when its row was written
// (the rest of the recording is not part of it); `ticket` the server's ticket the header names.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "config/config.h"
#include "flow/flow.h"
#include "machine/files.h"
#include "machine/places.h"
#include "platform/headless/headless.h"
#include "platform/replay/check.h"
#include "platform/replay/forwarding_host.h"
#include "platform/replay/recording.h"
#include "platform/replay/sha256.h"
#include "rules/game.h"
#include "score/scores.h"

namespace {

// Two hours of play, at the game's pace of 300 polls a second.
constexpr std::int64_t kDefaultMaxPolls = 2 * 3600 * 300;
// The game's own clock may run further than its polls (the waits for a key at the title, the
// tables and the name entry), but not beyond two days.
constexpr std::int64_t kMaxGameMicroseconds = 48LL * 3600 * 1000000;

[[noreturn]] void verdictOnly(const char* outcome, const std::string& why) {
    std::printf("verdict %s reason=%s\n", outcome, why.c_str());
    std::fflush(stdout);
    std::_Exit(0);
}

// Only characters the name entry takes (space to "Z") reach a name; anything else is shown as
// '?', so the verdict stays one line of plain words.
std::string plainName(const char* name, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size && name[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        out += (c >= 0x20 && c <= 0x5A) ? (c == ' ' ? '_' : static_cast<char>(c)) : '?';
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out;
}

// The scripted machine between the game and the check: it counts polls, notes the clock the
// last game was seeded from, the end of every game and the row the game ranked, and tells the
// verdict when the recording runs out.
class CheckHost final : public ForwardingHost {
public:
    // trustedDigest: the data set's digest as the server found it at its start (the server's
    // own data sets do not change under it), or empty: found again here.
    CheckHost(Host& script, const RecordingHeader& header, std::int64_t maxPolls, std::string trustedDigest)
        : ForwardingHost(script), header_(header), maxPolls_(maxPolls), trustedDigest_(std::move(trustedDigest)) {}

    bool keyWaiting() override {
        endAtTheRecordingsEnd();
        if (headlessPollCount() >= maxPolls_) {
            verdictOnly("too-long", "more than " + std::to_string(maxPolls_) + " polls");
        }
        return inner_.keyWaiting();
    }
    KeyPress takeKey() override {
        endAtTheRecordingsEnd();
        return taken(withinTheClock(inner_.takeKey()));
    }
    KeyPress takeConsoleKey() override {
        endAtTheRecordingsEnd();
        return taken(withinTheClock(inner_.takeConsoleKey()));
    }

    // The game reads the seconds only to seed a new game's blocks.
    std::int64_t timeSeconds() override {
        const std::int64_t seconds = inner_.timeSeconds();
        seed_ = seconds;
        seedAtMicroseconds_ = headlessNowMicroseconds();
        seedAtPolls_ = headlessPollCount();
        keysSinceSeed_ = header_.dataSet + "\n" + std::to_string(seconds) + "\n";
        return seconds;
    }

    // The settings are read by now: the data files the game found are the recording's, or the
    // check stops here.
    void gameStarted(const char* settings) override {
        if (!checkedData_) {
            checkedData_ = true;
            const std::string found = trustedDigest_.empty() ? dataSetDigest() : trustedDigest_;
            if (found != header_.dataSet) verdictOnly("data", "the data set found is " + found);
            // A header that names another data set than the one played shows in the settings
            // the game reads from it.
            if (header_.settings != settings) {
                verdictOnly("data", "the recording's settings are not those of the data set it names");
            }
        }
        inner_.gameStarted(settings);
    }
    void gameEnded(std::int32_t points) override {
        reached_ = points;
        level_ = gGame.level;
        gameSeed_ = seed_;
        gameSeedAt_ = seedAtMicroseconds_;
        gameEndedAfter_ = (headlessNowMicroseconds() - seedAtMicroseconds_) / 1000000;
        game_ = sha256Hex(keysSinceSeed_);
        name_.reset();
        eventsAtRow_ = 0;
        inner_.gameEnded(points);
    }
    // The row of the result the header names, with the name the replayed game entered.
    void rankingWritten(const char* path, const RankedResult* rows, int count) override {
        for (int i = 0; i < count && i < kScoreRows; ++i) {
            if (reached_ && rows[i].points == *reached_ && header_.resultDate == rows[i].date &&
                header_.resultTime == rows[i].time) {
                name_ = plainName(gScores.rows[i].name, sizeof gScores.rows[i].name);
                eventsAtRow_ = headlessEventsCarriedOut();
            }
        }
        inner_.rankingWritten(path, rows, count);
    }

    [[noreturn]] void shutdown() override {
        inner_.shutdown();
        const char* outcome = "held";
        if (header_.points != reached_) {
            outcome = "differs";
        } else if (!name_) {
            outcome = "unranked";
        }
        auto shown = [](std::optional<std::int32_t> points) {
            return points ? std::to_string(*points) : std::string("none");
        };
        const std::int64_t after = (headlessNowMicroseconds() - gameSeedAt_) / 1000000;
        std::printf("verdict %s claimed=%s reached=%s level=%d seed=%lld after=%lld polls=%lld "
                    "ended=%lld game=%s events=%zu ticket=%s date=%s time=%s name=%s\n",
                    outcome, shown(header_.points).c_str(), shown(reached_).c_str(), level_,
                    static_cast<long long>(gameSeed_), static_cast<long long>(after),
                    static_cast<long long>(headlessPollCount()),
                    static_cast<long long>(gameEndedAfter_), game_.empty() ? "-" : game_.c_str(),
                    eventsAtRow_, plainTicket(header_.ticket).c_str(),
                    header_.resultDate.empty() ? "-" : header_.resultDate.c_str(),
                    header_.resultTime.empty() ? "-" : header_.resultTime.c_str(),
                    name_ ? (name_->empty() ? "_" : name_->c_str()) : "-");
        std::fflush(stdout);
        std::_Exit(0);
    }

private:
    // A wait for a key moves the game's clock on to the key.
    static KeyPress withinTheClock(KeyPress key) {
        if (headlessNowMicroseconds() > kMaxGameMicroseconds) {
            verdictOnly("too-long", "the game's clock ran past two days");
        }
        return key;
    }

    // A key the game took, and when: part of the game since the last seeding.
    KeyPress taken(KeyPress key) {
        keysSinceSeed_ += std::to_string(headlessPollCount() - seedAtPolls_) + " " + scriptTokenFor(key) + "\n";
        return key;
    }

    // A ticket is letters, digits, '.' and '-'; anything else is no ticket of a server's.
    static std::string plainTicket(const std::string& ticket) {
        if (ticket.empty() || ticket.size() > 200) return "-";
        for (char c : ticket) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return "?";
        }
        return ticket;
    }

    static void endAtTheRecordingsEnd() {
        if (headlessScriptFinished()) machineExit(0);
    }

    const RecordingHeader& header_;
    std::int64_t maxPolls_;
    std::string trustedDigest_;
    bool checkedData_ = false;
    std::int64_t seed_ = 0;
    std::int64_t seedAtMicroseconds_ = 0;
    std::int64_t gameSeed_ = 0;
    std::int64_t gameSeedAt_ = 0;
    std::int64_t seedAtPolls_ = 0;
    std::int64_t gameEndedAfter_ = 0;
    std::string keysSinceSeed_;
    std::string game_;
    std::size_t eventsAtRow_ = 0;
    std::optional<std::int32_t> reached_;
    int level_ = 0;
    std::optional<std::string> name_;
};

// The configuration the game reads with no items given, on a scripted machine that prints
// nothing, and the digest of the files it names.
int printDigest() {
    std::string error;
    if (!installHeadlessHost("", &error, false, ScriptUse::Recording)) verdictOnly("malformed", error);
    resetGameConfig();
    std::strcpy(gConfig.CFG, kDefaultConfigName);
    loadConfigFile();
    std::printf("digest %s\n", dataSetDigest().c_str());
    std::fflush(stdout);
    std::_Exit(0);
}

int check(const std::string& program, const std::string& file, std::int64_t maxPolls,
          const std::string& trustedDigest) {
    static PreparedReplay replay;
    std::string error;
    if (!prepareReplay(program, file, &replay, &error)) verdictOnly("malformed", error);
    const RecordingHeader& header = replay.header;
    if (header.dataSet.empty()) verdictOnly("old", "made before recordings named their data set");
    if (!header.arguments.empty()) verdictOnly("items", "started with items on its command line");
    if (!header.points || header.resultDate.empty()) {
        verdictOnly("unranked", "the recording claims no ranked result");
    }
    useScoreFolder(replay.scoreFolder);
    confineWritesTo(replay.scoreFolder);
    if (!installHeadlessHost(replay.script, &error, false, ScriptUse::Recording)) {
        verdictOnly("malformed", error);
    }
    static CheckHost host(*installedHost(), header, maxPolls, trustedDigest);
    installHost(&host);
    return runRecordedCommandLine(replay);
}

}  // namespace

int main(int argc, char** argv) {
    std::int64_t maxPolls = kDefaultMaxPolls;
    std::string trustedDigest;
    int next = 1;
    if (argc >= next + 2 && std::strcmp(argv[next], "--max-polls") == 0) {
        maxPolls = std::strtoll(argv[next + 1], nullptr, 10);
        next += 2;
    }
    if (argc >= next + 2 && std::strcmp(argv[next], "--data-digest") == 0) {
        trustedDigest = argv[next + 1];
        next += 2;
    }
    if (argc == next + 1 && std::strcmp(argv[next], "--digest") == 0) return printDigest();
    if (argc != next + 1 || argv[next][0] == '-') {
        std::fprintf(stderr, "usage: meridoka-server-check [--max-polls N] [--data-digest D] RECORDING | --digest\n");
        return 2;
    }
    return check(machineProgramPath(), argv[next], maxPolls, trustedDigest);
}
