// The recorder: a host that stands between the game and the window, passes every service on and
// writes the run down as a recording. A result that enters the ten best keeps its recording in
// a folder beside the score file (meridoka.scr keeps them in meridoka-replays/, one file per
// result named by its date and time); a recording whose result has left the ten best goes.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/replay/forwarding_host.h"
#include "platform/replay/recording.h"

class RecordingHost final : public ForwardingHost {
public:
    // arguments: the command line after the program's name, as a replay must repeat it.
    RecordingHost(Host& inner, std::vector<std::string> arguments);

    // The run so far into folder as meridoka-YYYYMMDD-HHMMSS.replay; the file's full path, or
    // nothing when it could not be written.
    std::optional<std::string> saveInto(const std::string& folder);
    // Told the file and the text of every recording kept with a ranked result.
    void onKept(std::function<void(const std::string& file, const std::string& text)> kept) {
        kept_ = std::move(kept);
    }

    // Told, at each reading of the clock, the ticket of the clock the host inside handed out
    // (empty for none): the ticket of the game the recording's result came from is written
    // into its header.
    void useTickets(std::function<std::string()> current) { ticketOf_ = std::move(current); }

    bool keyWaiting() override;
    KeyPress takeKey() override;
    KeyPress takeConsoleKey() override;
    void soundWaitUntil(bool (*done)()) override;
    void localTime(std::tm* out) override;
    std::int64_t timeSeconds() override;
    void gameStarted(const char* settings) override;
    void gameEnded(std::int32_t points) override;
    void rankingRead(const char* path) override;
    void rankingWritten(const char* path, const RankedResult* rows, int count) override;

private:
    RecordingHeader header(bool ranked) const;
    void keepWithRanking(const std::string& scorePath, const RankedResult* rows, int count);

    RecordingScript script_;
    std::vector<std::string> arguments_;
    std::string recorded_;
    std::string settings_;
    std::string dataSet_;  // the data set's digest, taken when the first game starts
    std::optional<std::int32_t> points_;
    std::optional<std::tm> lastLocalTime_;  // the last reading: a ranked result's date and time
    bool rankingRead_ = false;
    std::string rankingName_;
    std::optional<std::string> ranking_;
    std::function<void(const std::string&, const std::string&)> kept_;
    std::function<std::string()> ticketOf_;
    std::string ticket_;
};

// The folder beside a score file that holds its results' recordings.
std::string recordingFolderFor(const std::string& scorePath);
