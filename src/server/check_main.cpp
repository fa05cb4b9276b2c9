// meridoka-server-check: the ranking server's checker, one process per submitted recording.
// The server starts it in a private, empty folder with the data set to check against in
// MERIDOKA, under limits of CPU time, memory and file size, and reads its one line of verdict.
//
//   meridoka-server-check [--max-polls N] [--data-digest sha256:...] RECORDING
//       replays RECORDING on the scripted machine as fast as it goes and prints
//       "verdict OUTCOME claimed=.. reached=.. level=.. seed=.. after=.. polls=.. ended=..
//        game=.. events=.. ticket=.. date=.. time=.. name=.. race=.."
//       (--data-digest: the data set's digest as the server found it with --digest, taken as
//       it is instead of hashing the files again for every check)
//   meridoka-server-check --digest
//       prints "digest sha256:..." for the data set the game finds with no items given
//   meridoka-server-check --serve
//       waits for the server's requests and runs each of the above in a fresh process of its
//       own (check_serve.h)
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
// (the rest of the recording is not part of it); `ticket` the server's ticket the header names;
// `race` the game's score over its clock ("SECONDS:POINTS,...", platform/replay/race.h).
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
#include "platform/replay/checking_host.h"
#include "platform/replay/race.h"
#include "platform/replay/recording.h"
#include "server/check_serve.h"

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

// A ticket is letters, digits, '.' and '-'; anything else is no ticket of a server's.
std::string plainTicket(const std::string& ticket) {
    if (ticket.empty() || ticket.size() > 200) return "-";
    for (char c : ticket) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return "?";
    }
    return ticket;
}

// The verdict of a replay that ran to its end, or the bound it ran past.
[[noreturn]] void tellVerdict(const RecordingHeader& header, std::int64_t maxPolls, const ReplayEnd& end) {
    switch (end.why) {
    case ReplayEnd::Why::TooManyPolls:
        verdictOnly("too-long", "more than " + std::to_string(maxPolls) + " polls");
    case ReplayEnd::Why::ClockTooFar:
        verdictOnly("too-long", "the game's clock ran past two days");
    case ReplayEnd::Why::OtherDataSet:
        verdictOnly("data", "the data set found is " + end.foundDataSet);
    case ReplayEnd::Why::OtherSettings:
        verdictOnly("data", "the recording's settings are not those of the data set it names");
    case ReplayEnd::Why::Finished:
        break;
    }
    const char* outcome = "held";
    if (header.points != end.reached) {
        outcome = "differs";
    } else if (!end.rankedName) {
        outcome = "unranked";
    }
    auto shown = [](std::optional<std::int32_t> points) {
        return points ? std::to_string(*points) : std::string("none");
    };
    const std::int64_t after = (end.endMicroseconds - end.seedAtMicroseconds) / 1000000;
    const std::optional<std::string>& name = end.rankedName;
    std::printf("verdict %s claimed=%s reached=%s level=%d seed=%lld after=%lld polls=%lld "
                "ended=%lld game=%s events=%zu ticket=%s date=%s time=%s name=%s race=%s\n",
                outcome, shown(header.points).c_str(), shown(end.reached).c_str(), end.level,
                static_cast<long long>(end.seed), static_cast<long long>(after),
                static_cast<long long>(end.polls), static_cast<long long>(end.gameEndedAfter),
                end.game.empty() ? "-" : end.game.c_str(), end.eventsAtRow,
                plainTicket(header.ticket).c_str(),
                header.resultDate.empty() ? "-" : header.resultDate.c_str(),
                header.resultTime.empty() ? "-" : header.resultTime.c_str(),
                name ? (name->empty() ? "_" : name->c_str()) : "-", raceText(end.race).c_str());
    std::fflush(stdout);
    std::_Exit(0);
}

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
    // The data set found must be the recording's: the server's digest of it, or found anew.
    const ReplayBounds bounds{maxPolls, kMaxGameMicroseconds, trustedDigest};
    // Nobody sees a check: the planes draw nothing.
    replayChecked(replay, bounds, true,
                  [maxPolls](const ReplayEnd& end) { tellVerdict(replay.header, maxPolls, end); },
                  &error);
    verdictOnly("malformed", error);
}

// One check, or the digest, as the arguments say.
int checkerMain(int argc, char** argv) {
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--serve") == 0) return serveChecks(checkerMain);
    return checkerMain(argc, argv);
}
