// The ScoreTable and the score file: its name beside the program, the reader with its separator
// checks and the create question, and the recording of a result that keeps every other copy's
// results (the file is a guarded file, see machine/files.h).
#include "score/scores.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "config/config.h"
#include "config/datafile.h"
#include "machine/files.h"
#include "machine/machine.h"
#include "machine/places.h"

ScoreTable gScores{};
std::string gScoreFilePath;

namespace {

// A line of the score file is 37 characters and its line end; the reader takes at most 39
// characters at a time, as the game always has, so an overlong line is split and its rest
// counts as the next line.
constexpr int kLineLimit = 39;
constexpr int kLineLength = 37;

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

// Reads one line of at most kLineLimit characters (the LF included when it fits), CR LF read as
// LF. The buffer is zero-filled first, so positions past the line's end read as 0 and fail the
// separator checks instead of showing an older line's bytes. False at the end of the file.
bool readLine(std::FILE* file, char (&line)[kLineLimit + 1]) {
    std::memset(line, 0, sizeof line);
    return readDataLine(file, line, kLineLimit + 1);
}

// Copies a fixed field of the line as it stands, leading spaces included. The line end is not
// part of a field: a line cut short ends its last field there.
void copyField(char* out, const char* line, int first, int width) {
    int i = 0;
    while (i < width && line[first + i] != '\0' && line[first + i] != '\n') {
        out[i] = line[first + i];
        ++i;
    }
    out[i] = '\0';
}

// The score is the decimal value of the first five characters by the standard rule (blanks,
// sign, digits). The field is copied out first: the sixth character is the "0" of the points,
// which must not join the number. Five digits can exceed the 16-bit range only in a file edited
// by hand; such a value is held at the nearest end of the range rather than wrapped.
std::int16_t parseScore(const char* line) {
    char digits[6];
    std::memcpy(digits, line, 5);
    digits[5] = '\0';
    long value = std::strtol(digits, nullptr, 10);
    if (value > INT16_MAX) {
        value = INT16_MAX;
    }
    if (value < INT16_MIN) {
        value = INT16_MIN;
    }
    return static_cast<std::int16_t>(value);
}

// The whole file as it goes to disk: ten lines of "%05d0 %12s %8s %8s" with CR LF.
std::string formatScoreFile(const ScoreTable& table) {
    std::string text;
    for (const ScoreEntry& row : table.rows) {
        char line[64];
        int length = std::snprintf(line, sizeof line, "%05d0 %12s %8s %8s\r\n", row.score,
                                   row.name, row.date, row.time);
        if (length > 0) {
            text.append(line, static_cast<std::size_t>(length) < sizeof line
                                  ? static_cast<std::size_t>(length)
                                  : sizeof line - 1);
        }
    }
    return text;
}

// Reads the ten rows from the file's bytes into table, row by row; false at the first line
// that is missing or has a wrong separator (the rows before it are replaced all the same).
bool readRows(const std::string& bytes, ScoreTable& table) {
    // An empty file has no first line; fmemopen wants at least one byte to read from.
    if (bytes.empty()) return false;
    std::FILE* file = ::fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    if (file == nullptr) return false;
    bool ok = true;
    for (ScoreEntry& row : table.rows) {
        char line[kLineLimit + 1];
        // Character 19, between name and date, is not checked: the game has always accepted it.
        if (!readLine(file, line) || line[5] != '0' || line[6] != ' ' || line[28] != ' ') {
            ok = false;
            break;
        }
        row.score = parseScore(line);
        copyField(row.name, line, 7, 12);
        copyField(row.date, line, 20, 8);
        copyField(row.time, line, 29, kLineLength - 29);
    }
    std::fclose(file);
    return ok;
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

int loadScoreFile(const std::string& programPath, int ask) {
    gScoreFilePath = formScoreFilePath(programPath);
    if (ask == 1) {
        consolePrint("reading score file\n");
    }
    // A directory, FIFO or device of the score file's name counts as a file that cannot be
    // opened, as a directory always did.
    std::string bytes;
    const int lock = lockGuardedFile(gScoreFilePath, GuardedLock::Shared);
    const bool present = readGuardedFile(gScoreFilePath, kScoreRows, bytes);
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

int recordResult(const ScoreEntry& result, bool& saved) {
    // An installed copy's score folder is made when the first result is recorded.
    makeScoreFolder();
    const int lock = lockGuardedFile(gScoreFilePath, GuardedLock::Exclusive);
    std::string bytes;
    const bool present = readGuardedFile(gScoreFilePath, kScoreRows, bytes);
    const bool unchanged = gSeen.path == gScoreFilePath && gSeen.present == present &&
                           gSeen.bytes == bytes;
    // Rows another copy wrote meanwhile are the ranking now; a file that has gone, or that no
    // longer reads as a ranking, has none to keep, and the ranking held here stands.
    ScoreTable ranking = gScores;
    if (present && !unchanged) {
        ScoreTable onDisk = gScores;
        if (readRows(bytes, onDisk)) {
            ranking = onDisk;
        }
    }
    const int row = rankResult(ranking, result);
    gScores = ranking;
    saved = true;
    gSeen = FileSeen{gScoreFilePath, present, bytes};
    if (row >= 0) {
        const std::string text = formatScoreFile(ranking);
        saved = writeGuardedFile(gScoreFilePath, text, present ? &bytes : nullptr);
        if (saved) {
            gSeen = FileSeen{gScoreFilePath, true, text};
        }
    }
    unlockGuardedFile(lock);
    return row;
}
