// The one host every check of a recording replays it through: the server's checker
// (meridoka-server-check), meridoka --verify and the regression corpus. It stands over the
// scripted machine, holds the replayed game to the bounds of a check (polls, the game's clock,
// the data set the recording names), notes what the game reached, and tells it once when the
// replay ends.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/replay/forwarding_host.h"
#include "platform/replay/race.h"
#include "platform/replay/recording.h"

// The bounds a replayed game is held to, in its own process (the bounds of the process, its
// memory, processor and wall-clock time, are set by whoever starts it).
struct ReplayBounds {
    std::int64_t maxPolls = 0;             // more key-waiting tests than this end the replay
    std::int64_t maxGameMicroseconds = 0;  // so does the game's clock running past this
    // The data set's digest the recording must name, as the checker found it (see
    // dataSetDigest), "" to find it when the first game starts; no check when not set.
    std::optional<std::string> dataSet;
};

// How a replay ended and what it reached.
struct ReplayEnd {
    enum class Why {
        Finished,      // the recording ran out, or the game ended the program
        TooManyPolls,  // past ReplayBounds::maxPolls
        ClockTooFar,   // past ReplayBounds::maxGameMicroseconds
        OtherDataSet,  // the data set found is not the one the recording names
        OtherSettings, // the header's settings are not those the game read from that data set
    };
    Why why = Why::Finished;
    std::string foundDataSet;               // for OtherDataSet: the digest found
    std::optional<std::int32_t> reached;    // the score of the last game that ended
    int level = 0;                          // that game's level as it ended
    std::int64_t seed = 0;                  // the clock reading that seeded its blocks
    std::int64_t seedAtMicroseconds = 0;    // when, on the game's clock
    std::int64_t polls = 0;                 // polls made by the end
    std::int64_t endMicroseconds = 0;       // the game's clock at the end
    std::optional<std::string> rankedName;  // the name the header's result was ranked under
                                            // (as the name entry shows it: space to "Z", others
                                            // as "?"), if the replay ranked it
    // The last game's identity: the SHA-256 over the data set the header names, its seeding
    // clock and every key it took with the polls since the seeding, up to its end.
    std::string game;
    std::int64_t gameEndedAfter = 0;        // seconds of the game's clock from seeding to its end
    std::size_t eventsAtRow = 0;            // script events carried out when its row was written
    std::vector<RacePoint> race;            // the last game's score over its clock (race.h)
};

class CheckingHost final : public ForwardingHost {
public:
    // told: called once, when the replay ends; it must not return (it ends the process).
    using Told = std::function<void(const ReplayEnd&)>;
    CheckingHost(Host& script, const RecordingHeader& header, ReplayBounds bounds, Told told);

    bool keyWaiting() override;
    KeyPress takeKey() override;
    KeyPress takeConsoleKey() override;
    void soundWaitUntil(bool (*done)()) override;
    std::int64_t timeSeconds() override;
    void gameStarted(const char* settings) override;
    void gameEnded(std::int32_t points) override;
    void rankingWritten(const char* path, const RankedResult* rows, int count) override;
    [[noreturn]] void shutdown() override;

private:
    // Ends the replay where the recording ends, or where it runs past a bound; notes a change
    // of the score.
    void watch();
    // A key the game took, and when: part of the game since the last seeding.
    KeyPress taken(KeyPress key);
    [[noreturn]] void end(ReplayEnd::Why why);

    const RecordingHeader& header_;
    ReplayBounds bounds_;
    Told told_;
    bool checkedData_ = false;
    std::int64_t seed_ = 0;
    std::int64_t seedAt_ = 0;
    std::int64_t seedAtPolls_ = 0;
    std::string keysSinceSeed_;
    // The score's changes since the seeding, as the polls find them.
    std::vector<ScoreChange> scoreSinceSeed_;
    ReplayEnd end_;
};

// Replays a prepared recording through a CheckingHost in this process: its score folder in
// use, writes confined to it, the scripted machine under the checking host, the game started
// with the recording's command line. discardDrawing: the planes draw nothing (a check nobody
// sees). Returns only when the script is no script (false, with *error); otherwise the replay
// ends in told.
bool replayChecked(const PreparedReplay& replay, const ReplayBounds& bounds, bool discardDrawing,
                   CheckingHost::Told told, std::string* error);
