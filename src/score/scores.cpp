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
#include "score/kept.h"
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
    wait.show = machineShowWhileWaiting;   // the window shows the lines printed so far
    return wait;
}

// ---- Results kept for the next start ---------------------------------------------------------

// The player's own folder: the kept results and the backups of score files in folders the
// player may not write live there.
std::string ownScoreFolder() {
    const std::string data = xdgDataHome();
    return data.empty() ? std::string() : data + "/meridoka";
}

constexpr const char* kKeptPrefix = "pending-";
constexpr const char* kKeptSuffix = ".scr";
constexpr std::size_t kKeptFilesLimit = 1000;   // kept files looked at in one start

// Keeps the result for a later start, naming the score file at path; false when it could not
// be kept either.
bool keepResult(const std::string& scorePath, const ScoreEntry& result) {
    if (ownFolder().empty()) return false;
    KeptResult kept;
    kept.scorePath = resolvedPath(scorePath);
    kept.hasIdentity = fileIdentity(scorePath, kept.device, kept.inode);
    kept.rows.push_back(result);
    return addKeptFile(ownFolder(), kKeptPrefix, kKeptSuffix, formatKeptResult(kept));
}

// What stopped a save, in a few words for the console.
const char* lockProblemText(LockProblem problem) {
    switch (problem) {
    case LockProblem::NotWritable: return "this player may not write it";
    case LockProblem::NotAFile: return "it is not a plain file";
    case LockProblem::LocksFail: return "its file system takes no locks";
    case LockProblem::Missing: return "it is missing";
    case LockProblem::None: break;
    }
    return "";
}

// Ranks the results kept by earlier runs for this score file into it, under its lock: those
// that name its path, and those that name the same file by its identity (its folder was moved).
// A result the ranking holds by now (an earlier start got it in and was stopped before it
// removed the kept file) is not ranked twice. The kept files go once the ranking is on the disk.
// What cannot be ranked now is told on the console, with the reason, and stays kept.
void rankKeptResults() {
    if (ownFolder().empty() || !writesAllowedAt(ownFolder() + "/" + kKeptPrefix)) return;
    const std::string here = resolvedPath(gScoreFilePath);
    std::uint64_t device = 0, inode = 0;
    const bool exists = fileIdentity(gScoreFilePath, device, inode);
    std::vector<std::string> files;
    std::vector<ScoreEntry> results;
    std::size_t orphans = 0;
    for (const KeptFile& file : readKeptFiles(ownFolder(), kKeptPrefix, kKeptSuffix,
                                              kKeptFileLimit, kKeptFilesLimit)) {
        KeptResult kept;
        if (file.tooLarge || !parseKeptResult(file.text, kept)) {
            consolePrintf("(%s holds no kept result: left as it is)\n", file.path.c_str());
            continue;
        }
        const bool moved = exists && kept.hasIdentity && kept.device == device &&
                           kept.inode == inode;
        if (moved || resolvedPath(kept.scorePath) == here) {
            files.push_back(file.path);
            results.insert(results.end(), kept.rows.begin(), kept.rows.end());
        } else if (!isRegularFile(kept.scorePath)) {
            // Its own start ranks a result kept for another score file; one whose file is gone
            // waits for it to come back, or for the player to remove the kept file. The first
            // is named, the rest counted: a start never scrolls past a wall of them.
            if (orphans++ == 0) {
                consolePrintf("(the result kept in %s waits for %s: that file is not there)\n",
                              file.path.c_str(), kept.scorePath.c_str());
            }
        }
    }
    if (orphans > 1) {
        consolePrintf("(%zu more results kept in %s wait for score files that are not there)\n",
                      orphans - 1, ownFolder().c_str());
    }
    if (files.empty()) return;
    GuardedFileLock lock =
        lockGuardedFile(gScoreFilePath, GuardedLock::Exclusive, scoreFileWait(tellWaitingAtStart));
    if (!lock.held()) {
        if (lock.outcome == LockOutcome::Unlockable) {
            consolePrintf("(%zu kept result%s for %s wait%s: %s cannot be locked, as %s)\n",
                          results.size(), results.size() == 1 ? "" : "s", gScoreFilePath.c_str(),
                          results.size() == 1 ? "s" : "", lock.blocker.c_str(),
                          lockProblemText(lock.problem));
        }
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
    for (const ScoreEntry& result : results) {
        bool there = false;
        for (const ScoreEntry& row : ranking.rows) there = there || sameEntry(row, result);
        if (!there && rankResult(ranking, result) >= 0) changed = true;
    }
    GuardedWrite written = GuardedWrite::Written;
    if (changed) {
        const std::string text = formatScoreFile(ranking);
        written = writeGuardedFile(gScoreFilePath, text, present ? &bytes : nullptr);
    }
    // Only a ranking flushed to the disk lets the kept files go; one that is in the file but
    // not yet for certain is found there by the next start, which removes them then.
    if (written == GuardedWrite::Written) {
        for (const std::string& file : files) removeKeptFile(file);
    }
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
            // Results kept while there was no file make it, ranked into the new ranking.
            if (lockOutcome != LockOutcome::TimedOut) rankKeptResults();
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
    if (ask == 1 && lockOutcome != LockOutcome::TimedOut) rankKeptResults();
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
    if (lock.outcome == LockOutcome::Unlockable) {
        outcome.blocker = lock.blocker;
        outcome.problem = lock.problem;
    }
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
            outcome.kept = keepResult(gScoreFilePath, result);
        }
    }
    unlockGuardedFile(lock);
    return outcome;
}
