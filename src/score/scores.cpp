// The ScoreTable and the score file: its name beside the program, the reader with its separator
// checks and the create question, and the recording of a result that keeps every other copy's
// results (the file is a guarded file, see machine/files.h).
#include "score/scores.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "config/config.h"
#include "config/datafile.h"
#include "machine/files.h"
#include "machine/machine.h"
#include "machine/places.h"
#include "machine/xdg.h"
#include "score/scorefile.h"

ScoreTable gScores{};
std::string gScoreFilePath;

namespace {

// The directory of the program, or the score folder in use (an installed copy's, "" without
// HOME: the current directory; or a replay's private one), then the configuration file's base
// name without directory and extension, then ".scr".
std::string formScoreFilePath(const std::string& programPath) {
    const std::string inUse = playerScoreFolder();
    const std::filesystem::path folder = !inUse.empty() || installedCopy()
                                             ? std::filesystem::path(inUse)
                                             : std::filesystem::path(programPath).parent_path();
    // The extension is cut at the last dot even of a name that starts with one, which
    // std::filesystem would take for a name without extension.
    std::string base = std::filesystem::path(gConfig.CFG).filename().string();
    std::size_t dot = base.rfind('.');
    if (dot != std::string::npos) {
        base.erase(dot);
    }
    return (folder / (base + ".scr")).string();
}

// The whole file as it goes to disk: ten lines of "%05d0 %12s %8s %8s" with CR LF.
std::string formatScoreFile(const ScoreTable& table) {
    std::string text;
    for (const ScoreEntry& row : table.rows) {
        text += formatScoreRow(row.score, row.name, row.date, row.time);
    }
    return text;
}

// Reads rows from the file's bytes into entries, row by row by the game's rules; returns how
// many were read before the first missing line or wrong separator.
int readEntries(const std::string& bytes, ScoreEntry* entries, int count) {
    ScoreRowFields rows[kScoreRows];
    const int read = readScoreRows(bytes, kGameReadRules, rows, count);
    for (int i = 0; i < read; ++i) {
        entries[i].score = rows[i].score;
        std::memcpy(entries[i].name, rows[i].name, sizeof entries[i].name);
        std::memcpy(entries[i].date, rows[i].date, sizeof entries[i].date);
        std::memcpy(entries[i].time, rows[i].time, sizeof entries[i].time);
    }
    return read;
}

// Reads the ten rows into table; false at the first line that is missing or has a wrong
// separator (the rows before it are replaced all the same).
bool readRows(const std::string& bytes, ScoreTable& table) {
    return readEntries(bytes, table.rows, kScoreRows) == kScoreRows;
}

bool sameEntry(const ScoreEntry& a, const ScoreEntry& b) {
    return a.score == b.score && std::strcmp(a.name, b.name) == 0 &&
           std::strcmp(a.date, b.date) == 0 && std::strcmp(a.time, b.time) == 0;
}

// ---- Waiting for the score file --------------------------------------------------------------

void (*gWaitNotice)() = nullptr;   // what the waiting copy tells its player now

void tellWaiting() {
    if (gWaitNotice != nullptr) gWaitNotice();
}

void tellWaitingAtStart() {
    consolePrint("(another copy of meridoka holds the score file: waiting)\n");
}

// A signal, or the window's close, ends any wait for the score file at once.
LockWait scoreFileWait(void (*notice)()) {
    LockWait wait;
    wait.notice = notice;
    wait.interrupted = machineForcedExitPending;
    wait.wakeFd = machineWakeFd();
    return wait;
}

// ---- Results kept for the next start ---------------------------------------------------------

// The player's own folder: the pending results and the backups of score files in folders the
// player may not write live there.
std::string ownScoreFolder() {
    const std::string data = xdgDataHome();
    return data.empty() ? std::string() : data + "/meridoka";
}

// The file of results that could not be written to the score file at path, in the player's own
// folder, named by a digest of the path; its first line names the path itself.
std::string pendingFileFor(const std::string& scorePath) {
    if (ownFolder().empty()) return "";
    std::uint64_t hash = 1469598103934665603ULL;   // FNV-1a
    for (unsigned char c : scorePath) {
        hash = (hash ^ c) * 1099511628211ULL;
    }
    char name[40];
    std::snprintf(name, sizeof name, "pending-%016llx.scr", static_cast<unsigned long long>(hash));
    return ownFolder() + "/" + name;
}

// The rows kept for the score file at path (none when there is no such file, or it is for
// another path).
std::vector<ScoreEntry> pendingResults(const std::string& scorePath) {
    std::vector<ScoreEntry> kept;
    const std::string file = pendingFileFor(scorePath);
    std::string bytes;
    if (file.empty() || !readWholeFile(file, bytes)) return kept;
    const std::string head = "# " + scorePath + "\n";
    if (bytes.rfind(head, 0) != 0) return kept;
    bytes.erase(0, head.size());
    ScoreEntry row{};
    std::size_t pos = 0;
    while (pos < bytes.size() && kept.size() < 1000) {
        const std::size_t end = bytes.find('\n', pos);
        const std::string line = bytes.substr(pos, end == std::string::npos ? end : end - pos + 1);
        pos = end == std::string::npos ? bytes.size() : end + 1;
        if (readEntries(line, &row, 1) == 1) kept.push_back(row);
    }
    return kept;
}

// Keeps the result for the next start; false when it could not be kept either.
bool keepPending(const std::string& scorePath, const ScoreEntry& result) {
    const std::string file = pendingFileFor(scorePath);
    if (file.empty() || !writesAllowedAt(file)) return false;
    std::vector<ScoreEntry> kept = pendingResults(scorePath);
    for (const ScoreEntry& row : kept) {
        if (sameEntry(row, result)) return true;
    }
    kept.push_back(result);
    std::string text = "# " + scorePath + "\n";
    for (const ScoreEntry& row : kept) text += formatScoreRow(row.score, row.name, row.date, row.time);
    return makeFolders(ownFolder(), 0700) && replaceFile(file, text);
}

// Ranks the results kept from an earlier run into the score file, under its lock; those that
// are in it by now (an earlier try got through) are not ranked twice. The kept file goes when
// the ranking is written.
void rankPendingResults() {
    if (ownFolder().empty() || !writesAllowedAt(pendingFileFor(gScoreFilePath))) return;
    const std::vector<ScoreEntry> kept = pendingResults(gScoreFilePath);
    if (kept.empty()) return;
    GuardedFileLock lock =
        lockGuardedFile(gScoreFilePath, GuardedLock::Exclusive, scoreFileWait(tellWaitingAtStart));
    if (!lock.held()) {
        unlockGuardedFile(lock);
        machineCheckForcedExit();
        return;
    }
    std::string bytes;
    const bool present =
        readGuardedFile(gScoreFilePath, isWholeScoreFile, bytes) && !bytes.empty();
    ScoreTable ranking = gScores;
    if (present && !readRows(bytes, ranking)) {
        unlockGuardedFile(lock);   // a file that reads as no ranking is not written over
        return;
    }
    bool changed = false;
    for (const ScoreEntry& result : kept) {
        bool there = false;
        for (const ScoreEntry& row : ranking.rows) there = there || sameEntry(row, result);
        if (!there && rankResult(ranking, result) >= 0) changed = true;
    }
    GuardedWrite written = GuardedWrite::Written;
    if (changed) {
        const std::string text = formatScoreFile(ranking);
        written = writeGuardedFile(gScoreFilePath, text, present ? &bytes : nullptr);
        if (written != GuardedWrite::NotWritten) bytes = text;
    }
    if (written == GuardedWrite::Written) std::remove(pendingFileFor(gScoreFilePath).c_str());
    if (written != GuardedWrite::NotWritten) gScores = ranking;
    unlockGuardedFile(lock);
}

// The score file as this copy of the game last read or wrote it, to tell whether another copy
// has written it since.
struct FileSeen {
    std::string path;
    bool present = false;
    std::string bytes;
};
FileSeen gSeen;

}  // namespace

void resetScoreState() {
    gScores = ScoreTable{};
    gScoreFilePath.clear();
    gSeen = FileSeen{};
}

void setDefaultScoreEntry(ScoreEntry& entry) {
    entry.score = 0;
    std::memcpy(entry.name, "------------", 13);
    std::memcpy(entry.date, "00/00/00", 9);
    std::memcpy(entry.time, "00:00:00", 9);
}

int loadScoreFile(const std::string& programPath, int ask, void (*notice)()) {
    gScoreFilePath = formScoreFilePath(programPath);
    if (ask == 1) {
        consolePrint("reading score file\n");
    }
    // A directory, FIFO or device of the score file's name counts as a file that cannot be
    // opened, as a directory always did.
    std::string bytes;
    useOwnFolder(ownScoreFolder());
    GuardedFileLock lock = lockGuardedFile(gScoreFilePath, GuardedLock::Shared,
                                           scoreFileWait(ask == 1 ? tellWaitingAtStart : notice));
    if (lock.outcome == LockOutcome::Interrupted) machineCheckForcedExit();
    // A copy that holds the lock too long is waited for no longer: the file is whole, or its
    // backup stands in for it.
    // An empty file with no backup to stand in for it is a write cut short right after the
    // file was emptied: it holds no ranking, and counts as a missing one.
    const bool present =
        readGuardedFile(gScoreFilePath, isWholeScoreFile, bytes) && !bytes.empty();
    const LockOutcome lockOutcome = lock.outcome;
    unlockGuardedFile(lock);
    gSeen = FileSeen{gScoreFilePath, present, bytes};
    if (!present) {
        if (ask == 0) {
            return 0;
        }
        consolePrintf("no '%s' . create?(y/n):", gScoreFilePath.c_str());
        std::uint8_t key = consoleWaitChar();
        consolePrint("\n");
        if (key == 'y' || key == 'Y') {
            for (ScoreEntry& row : gScores.rows) {
                setDefaultScoreEntry(row);
            }
            return 0;
        }
        consolePrint("exit meridoka\n");
        return 1;
    }
    if (!readRows(bytes, gScores)) {
        consolePrint("illigal file format of score file!\n");
        machineRankingUnreadable(gScoreFilePath.c_str());
        return 1;
    }
    // Not while another copy holds the file too long: the results wait for a later start.
    if (ask == 1 && lockOutcome != LockOutcome::TimedOut) rankPendingResults();
    return 0;
}

int rankResult(ScoreTable& table, const ScoreEntry& result) {
    int k = 0;
    while (k < kScoreRows && table.rows[k].score >= result.score) {
        ++k;
    }
    if (k == kScoreRows) {
        return -1;
    }
    for (int row = kScoreRows - 2; row >= k; --row) {
        table.rows[row + 1] = table.rows[row];
    }
    table.rows[k] = result;
    return k;
}

RecordOutcome recordResult(const ScoreEntry& result, void (*notice)()) {
    RecordOutcome outcome;
    // An installed copy's score folder is made when the first result is recorded.
    makeScoreFolder();
    useOwnFolder(ownScoreFolder());
    gWaitNotice = notice;
    GuardedFileLock lock =
        lockGuardedFile(gScoreFilePath, GuardedLock::Exclusive, scoreFileWait(tellWaiting));
    gWaitNotice = nullptr;
    std::string bytes;
    bool present = false;
    bool unchanged = true;
    if (lock.held()) {
        present = readGuardedFile(gScoreFilePath, isWholeScoreFile, bytes) && !bytes.empty();
        unchanged = gSeen.path == gScoreFilePath && gSeen.present == present && gSeen.bytes == bytes;
    }
    // Rows another copy wrote meanwhile are the ranking now; a file that has gone, or that no
    // longer reads as a ranking, has none to keep, and the ranking held here stands.
    ScoreTable ranking = gScores;
    if (present && !unchanged) {
        ScoreTable onDisk = gScores;
        if (readRows(bytes, onDisk)) {
            ranking = onDisk;
        }
    }
    outcome.row = rankResult(ranking, result);
    gScores = ranking;
    outcome.saved = true;
    if (outcome.row >= 0) {
        GuardedWrite written = GuardedWrite::NotWritten;
        if (lock.held()) {
            gSeen = FileSeen{gScoreFilePath, present, bytes};
            const std::string text = formatScoreFile(ranking);
            written = writeGuardedFile(gScoreFilePath, text, present ? &bytes : nullptr);
            if (written != GuardedWrite::NotWritten) gSeen = FileSeen{gScoreFilePath, true, text};
        }
        // A result that did not reach the disk for certain (no lock, a full disk, the file
        // size limit, a failed flush) is kept for the next start too; a flush that failed after
        // the file was written still counts as saved.
        outcome.saved = written != GuardedWrite::NotWritten;
        if (written != GuardedWrite::Written) {
            outcome.kept = keepPending(gScoreFilePath, result);
        }
    }
    unlockGuardedFile(lock);
    return outcome;
}
