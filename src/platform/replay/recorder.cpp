// The recorder between the game and the window, and the recordings kept with a ranking.
#include "platform/replay/recorder.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "machine/files.h"
#include "machine/xdg.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kExtension = ".replay";

std::tm secondsAsHeadlessClock(std::int64_t seconds) {
    std::time_t value = static_cast<std::time_t>(seconds);
    std::tm moment{};
    gmtime_r(&value, &moment);
    return moment;
}

std::int64_t steadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string fileStamp(const std::tm& moment) {
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &moment);
    return stamp;
}

bool rankingHolds(const RecordingHeader& header, const RankedResult* rows, int count) {
    if (!header.points) return false;
    for (int i = 0; i < count; ++i) {
        if (rows[i].points == *header.points && header.resultDate == rows[i].date &&
            header.resultTime == rows[i].time) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string recordingFolderFor(const std::string& scorePath) {
    fs::path score(scorePath);
    return (score.parent_path() / (score.stem().string() + "-replays")).string();
}

RecordingHost::RecordingHost(Host& inner, std::vector<std::string> arguments)
    : ForwardingHost(inner),
      script_(secondsAsHeadlessClock(inner.timeSeconds()), steadyMicroseconds),
      arguments_(std::move(arguments)) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    recorded_ = clockText(local);
}

bool RecordingHost::keyWaiting() {
    const bool waiting = inner_.keyWaiting();
    script_.poll(waiting);
    return waiting;
}

KeyPress RecordingHost::takeKey() {
    KeyPress key = inner_.takeKey();
    script_.keyTaken(key);
    return key;
}

KeyPress RecordingHost::takeConsoleKey() {
    KeyPress key = inner_.takeConsoleKey();
    script_.keyTaken(key);
    return key;
}

void RecordingHost::soundWaitUntil(bool (*done)()) {
    inner_.soundWaitUntil(done);
    script_.effectWaitEnded();
}

// The headless clock shows its local time as the time of its clock lines, so a reading of the
// local time is written as it is, and a reading of the seconds as the moment they count to.
void RecordingHost::localTime(std::tm* out) {
    inner_.localTime(out);
    script_.clockRead(*out);
    lastLocalTime_ = *out;
}

std::int64_t RecordingHost::timeSeconds() {
    const std::int64_t seconds = inner_.timeSeconds();
    script_.clockRead(secondsAsHeadlessClock(seconds));
    if (ticketOf_) ticket_ = ticketOf_();
    return seconds;
}

void RecordingHost::gameStarted(const char* settings) {
    settings_ = settings;
    if (dataSet_.empty()) dataSet_ = dataSetDigest();
    inner_.gameStarted(settings);
}

void RecordingHost::gameEnded(std::int32_t points) {
    points_ = points;
    lastLocalTime_.reset();
    inner_.gameEnded(points);
}

// Only the first reading counts: a replay starts from the ranking the program found.
void RecordingHost::rankingRead(const char* path) {
    if (!rankingRead_) {
        rankingRead_ = true;
        rankingName_ = fs::path(path).filename().string();
        std::string bytes;
        if (readWholeFile(path, bytes)) ranking_ = bytes;
    }
    inner_.rankingRead(path);
}

void RecordingHost::rankingWritten(const char* path, const RankedResult* rows, int count) {
    keepWithRanking(path, rows, count);
    inner_.rankingWritten(path, rows, count);
}

RecordingHeader RecordingHost::header(bool ranked) const {
    RecordingHeader header;
    header.recorded = recorded_;
    header.arguments = arguments_;
    header.settings = settings_;
    // Saved before a game started (F8 at the title): the settings are read by then.
    header.dataSet = dataSet_.empty() ? dataSetDigest() : dataSet_;
    header.points = points_;
    if (ranked && lastLocalTime_) {
        header.resultDate = rankingDate(*lastLocalTime_);
        header.resultTime = rankingTime(*lastLocalTime_);
    }
    header.rankingName = rankingName_;
    header.ranking = ranking_;
    header.ticket = ticket_;
    return header;
}

// The recording of the result just ranked goes into the folder; every recording there whose
// result is no longer among the rows written goes out.
void RecordingHost::keepWithRanking(const std::string& scorePath, const RankedResult* rows,
                                    int count) {
    const fs::path folder = recordingFolderFor(scorePath);
    const RecordingHeader ours = header(true);
    std::error_code error;
    if (rankingHolds(ours, rows, count) && lastLocalTime_) {
        // Open to the group where the score folder is the group's: every player keeps theirs.
        makeFolders(folder.string(), 0777);
        const fs::path file = folder / (fileStamp(*lastLocalTime_) + kExtension);
        const std::string text = formatRecording(ours, script_.text());
        if (!replaceFile(file.string(), text)) {
            std::fprintf(stderr, "meridoka: could not keep the recording in %s\n",
                         file.string().c_str());
        } else if (kept_) {
            kept_(file.string(), text);
        }
    }
    if (!fs::is_directory(folder, error)) return;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() != kExtension) continue;
        RecordingHeader kept;
        std::string text;
        if (readWholeFile(entry.path().string(), text) &&
            parseRecordingHeader(text, &kept, nullptr) &&
            !rankingHolds(kept, rows, count)) {
            std::error_code ignored;
            fs::remove(entry.path(), ignored);
        }
    }
}

std::optional<std::string> RecordingHost::saveInto(const std::string& folder) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string stem = "meridoka-" + fileStamp(local);
    fs::path file = fs::path(folder) / (stem + kExtension);
    for (int n = 2; fs::exists(file) && n < 1000; ++n) {
        file = fs::path(folder) / (stem + "-" + std::to_string(n) + kExtension);
    }
    if (!replaceFile(file.string(), formatRecording(header(false), script_.text()))) {
        return std::nullopt;
    }
    std::error_code failed;
    const fs::path where = fs::absolute(file, failed);
    return (failed ? file : where).lexically_normal().string();
}
