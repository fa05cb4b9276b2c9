// The checking host: the bounds of a replay and what it reached.
#include "platform/replay/checking_host.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "machine/files.h"
#include "machine/places.h"
#include "machine/planescreen.h"
#include "platform/headless/headless.h"
#include "platform/replay/check.h"
#include "platform/replay/sha256.h"
#include "rules/game.h"
#include "score/scores.h"

namespace {

// Only characters the name entry takes (space to "Z") reach a name; anything else is shown as
// '?', so that the name is one plain word.
std::string plainName(const char* name, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size && name[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        out += (c >= 0x20 && c <= 0x5A) ? (c == ' ' ? '_' : static_cast<char>(c)) : '?';
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out;
}

}  // namespace

CheckingHost::CheckingHost(Host& script, const RecordingHeader& header, ReplayBounds bounds, Told told)
    : ForwardingHost(script), header_(header), bounds_(std::move(bounds)), told_(std::move(told)) {}

// The check ends where the recording ends: a recording saved during a game claims the result
// of the game before it.
void CheckingHost::watch() {
    if (headlessScriptFinished()) machineExit(0);  // told at shutdown
    if (headlessPollCount() >= bounds_.maxPolls) end(ReplayEnd::Why::TooManyPolls);
    if (headlessNowMicroseconds() > bounds_.maxGameMicroseconds) end(ReplayEnd::Why::ClockTooFar);
    const std::int32_t points = gGame.score * 10;
    if (points != (scoreSinceSeed_.empty() ? 0 : scoreSinceSeed_.back().points)) {
        scoreSinceSeed_.push_back({headlessNowMicroseconds() - seedAt_, points});
    }
}

bool CheckingHost::keyWaiting() {
    watch();
    return inner_.keyWaiting();
}

KeyPress CheckingHost::takeKey() {
    watch();
    return taken(inner_.takeKey());
}

KeyPress CheckingHost::takeConsoleKey() {
    watch();
    return taken(inner_.takeConsoleKey());
}

// A key wait of the script may run the clock far on in one step: past the bound, the key it
// brings is not taken.
KeyPress CheckingHost::taken(KeyPress key) {
    if (headlessNowMicroseconds() > bounds_.maxGameMicroseconds) end(ReplayEnd::Why::ClockTooFar);
    keysSinceSeed_ += std::to_string(headlessPollCount() - seedAtPolls_) + " " + scriptTokenFor(key) + "\n";
    return key;
}

void CheckingHost::soundWaitUntil(bool (*done)()) {
    watch();
    inner_.soundWaitUntil(done);
}

// The game reads the seconds only to seed a new game's blocks.
std::int64_t CheckingHost::timeSeconds() {
    const std::int64_t seconds = inner_.timeSeconds();
    seed_ = seconds;
    seedAt_ = headlessNowMicroseconds();
    seedAtPolls_ = headlessPollCount();
    keysSinceSeed_ = header_.dataSet + "\n" + std::to_string(seconds) + "\n";
    // The game sets its score to 0 right after it reads the clock.
    scoreSinceSeed_.clear();
    return seconds;
}

// The settings are read by now: the data files the game found are the recording's, or the
// replay stops here.
void CheckingHost::gameStarted(const char* settings) {
    if (bounds_.dataSet && !checkedData_) {
        checkedData_ = true;
        const std::string found = bounds_.dataSet->empty() ? dataSetDigest() : *bounds_.dataSet;
        if (found != header_.dataSet) {
            end_.foundDataSet = found;
            end(ReplayEnd::Why::OtherDataSet);
        }
        // A header that names another data set than the one played shows in the settings the
        // game reads from it.
        if (header_.settings != settings) end(ReplayEnd::Why::OtherSettings);
    }
    inner_.gameStarted(settings);
}

void CheckingHost::gameEnded(std::int32_t points) {
    end_.reached = points;
    end_.level = gGame.level;
    end_.seed = seed_;
    end_.seedAtMicroseconds = seedAt_;
    end_.gameEndedAfter = (headlessNowMicroseconds() - seedAt_) / 1000000;
    end_.game = sha256Hex(keysSinceSeed_);
    end_.race = sampledRace(scoreSinceSeed_, end_.gameEndedAfter, points);
    end_.rankedName.reset();
    end_.eventsAtRow = 0;
    inner_.gameEnded(points);
}

// The row of the result the header names, with the name the replayed game entered.
void CheckingHost::rankingWritten(const char* path, const RankedResult* rows, int count) {
    for (int i = 0; i < count && i < kScoreRows; ++i) {
        if (end_.reached && rows[i].points == *end_.reached && header_.resultDate == rows[i].date &&
            header_.resultTime == rows[i].time) {
            end_.rankedName = plainName(gScores.rows[i].name, sizeof gScores.rows[i].name);
            end_.eventsAtRow = headlessEventsCarriedOut();
        }
    }
    inner_.rankingWritten(path, rows, count);
}

void CheckingHost::shutdown() {
    inner_.shutdown();
    end(ReplayEnd::Why::Finished);
}

void CheckingHost::end(ReplayEnd::Why why) {
    end_.why = why;
    end_.polls = headlessPollCount();
    end_.endMicroseconds = headlessNowMicroseconds();
    told_(end_);
    std::_Exit(70);  // told must not return
}

bool replayChecked(const PreparedReplay& replay, const ReplayBounds& bounds, bool discardDrawing,
                   CheckingHost::Told told, std::string* error) {
    useScoreFolder(replay.scoreFolder);
    confineWritesTo(replay.scoreFolder);
    if (!installHeadlessHost(replay.script, error, false, ScriptUse::Recording)) return false;
    static std::unique_ptr<CheckingHost> host;
    host = std::make_unique<CheckingHost>(*installedHost(), replay.header, bounds, std::move(told));
    installHost(host.get());
    gPlanesDiscardDrawing = discardDrawing;
    runRecordedCommandLine(replay);
    // The game always ends through machineExit, and the host tells at its shutdown.
    host->shutdown();
}
