// scorecmp: the score file merge tool. It asks for score files one after another, ranks all
// their rows by score, drops a result found in two files, lists the ten best and writes them
// to a new score file the game can read. A console dialogue on stdin and stdout; it shares with
// the game only the score file's format (score/scorefile.h) and the machine layer's file
// functions, so that it reads and writes a score file as safely as the game does.
#include "scorecmp/scorecmp.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "machine/files.h"
#include "machine/xdg.h"
#include "score/scorefile.h"

namespace {

constexpr int kMergeRows = 128;     // twelve files of ten rows fit, and no more
constexpr int kFileRows = 10;
constexpr int kResultRows = 10;
constexpr int kNameMax = 78;        // a typed file name, as the tool's line buffer allows

struct MergeRow {
    short score;   // tens of points
    char name[13];
    char date[9];
    char time[9];
    char sourceFile[kNameMax + 1];
};

MergeRow mergeTable[kMergeRows];
int gMergeRowCount = 0;  // rows read into mergeTable so far
MergeRow resultTable[kResultRows];
MergeRow gLastTakenRow;  // the row last taken into resultTable

// The interrupt, termination and hangup signals end the tool at once with status 255, as they
// end the game, except while it writes a file: then once the file is written.
volatile std::sig_atomic_t gWriting = 0;
volatile std::sig_atomic_t gSignalled = 0;

[[noreturn]] void endOnSignal() {
    std::fflush(stdout);
    std::_Exit(255);
}

extern "C" void onSignal(int signalNumber) {
    gSignalled = signalNumber;
    if (gWriting == 0) std::_Exit(255);   // safe inside a signal handler
}

enum class Typed { Line, TooLong };

// Reads one typed line into text without its line end. A line of any length is read whole, so
// an overlong one is refused as a whole instead of spilling into the next prompt. A CR before
// the LF is dropped. At the end of standard input the answer is an empty line: the dialogue then
// ends the way an empty line ends it. A last line without its LF counts as a whole line.
Typed readTypedLine(std::string& text) {
    text.clear();
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
        text.push_back(static_cast<char>(c));
    }
    if (!text.empty() && text.back() == '\r') {
        text.pop_back();
    }
    return text.size() > static_cast<std::size_t>(kNameMax) ? Typed::TooLong : Typed::Line;
}

// Asks with the prompt until a name that fits is typed (an empty answer included). A name longer
// than the tool can hold is refused with a message and the question comes again.
std::string askName(const char* prompt) {
    for (;;) {
        std::fputs(prompt, stdout);
        std::fflush(stdout);
        std::string text;
        if (readTypedLine(text) == Typed::Line) {
            return text;
        }
        std::printf("file name too long (%d characters at most)\n", kNameMax);
    }
}

// Texts from a score file go to the terminal as they stand, except control characters, which
// are shown as "?": a crafted file cannot send escape sequences to the terminal. Shift-JIS bytes
// (0x80 and above) pass unchanged.
std::string shown(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        out.push_back(c < 0x20 || c == 0x7F ? '?' : *p);
    }
    return out;
}

bool alreadyRead(const std::string& name) {
    for (int i = 0; i < gMergeRowCount; ++i) {
        if (name == mergeTable[i].sourceFile) {
            return true;
        }
    }
    return false;
}

bool wholeForTheTool(const std::string& bytes) {
    ScoreRowFields rows[kFileRows];
    return readScoreRows(bytes, kScorecmpReadRules, rows, kFileRows) == kFileRows;
}

// Reads one score file under its lock, as the game reads it: a file cut short or spoilt beside
// a good backup reads as the backup. False when it cannot be opened (missing, no regular file).
bool readScoreFileBytes(const std::string& name, std::string& bytes) {
    GuardedFileLock lock = lockGuardedFile(name, GuardedLock::Shared);
    const bool present = readGuardedFile(name, wholeForTheTool, bytes);
    unlockGuardedFile(lock);
    return present;
}

// Takes the ten rows of one file into mergeTable; false (the tool ends with status 1) at the
// first line that is missing or has a wrong separator.
bool takeScoreRows(const std::string& bytes, const std::string& name) {
    ScoreRowFields rows[kFileRows];
    if (readScoreRows(bytes, kScorecmpReadRules, rows, kFileRows) != kFileRows) {
        std::fputs("illigal file format of score file !\n", stdout);
        return false;
    }
    for (const ScoreRowFields& row : rows) {
        MergeRow& target = mergeTable[gMergeRowCount];
        target.score = row.score;
        std::memcpy(target.name, row.name, sizeof target.name);
        std::memcpy(target.date, row.date, sizeof target.date);
        std::memcpy(target.time, row.time, sizeof target.time);
        std::memcpy(target.sourceFile, name.c_str(), name.size() + 1);
        ++gMergeRowCount;
    }
    return true;
}

// Asks for the files and reads them; returns the tool's exit status when it ends here, or
// nothing when the merge follows.
std::optional<int> collectFiles() {
    for (;;) {
        std::string name = askName("input meridoka score file (null enter=end):");
        if (name.empty()) {
            if (gMergeRowCount == 0) {
                return 0;
            }
            return std::nullopt;
        }
        if (gMergeRowCount + kFileRows > kMergeRows) {
            // The table is full after twelve files: a further file is refused, the rows read
            // so far stay, and an empty line goes on to the merge.
            std::printf("can't read '%s': twelve files at most\n", name.c_str());
            continue;
        }
        std::string bytes;
        if (alreadyRead(name) || !readScoreFileBytes(name, bytes)) {
            std::printf("can't open '%s'\n", name.c_str());
            continue;
        }
        if (!takeScoreRows(bytes, name)) {
            return 1;
        }
    }
}

// Ranks by descending score with the tool's own exchange order: equal rows are never exchanged
// with each other, but an exchange with a greater row can carry one past its equals. Which copy
// of a result the merge keeps depends on this order, so it is kept exactly.
void sortMergeTable() {
    for (int i = 0; i < gMergeRowCount; ++i) {
        for (int j = i; j < gMergeRowCount; ++j) {
            if (mergeTable[j].score > mergeTable[i].score) {
                MergeRow swap = mergeTable[i];
                mergeTable[i] = mergeTable[j];
                mergeTable[j] = swap;
            }
        }
    }
}

bool sameResult(const MergeRow& a, const MergeRow& b) {
    return a.score == b.score && std::strcmp(a.name, b.name) == 0 &&
           std::strcmp(a.date, b.date) == 0 && std::strcmp(a.time, b.time) == 0;
}

// A row is dropped when it is the result just taken, read from another file. It is compared with
// the row last taken only, so a copy that does not follow its first copy directly is kept again.
void mergeRows() {
    resultTable[0] = mergeTable[0];
    gLastTakenRow = mergeTable[0];
    int k = 1;
    for (int i = 1; i < gMergeRowCount && k < kResultRows; ++i) {
        if (sameResult(mergeTable[i], gLastTakenRow) &&
            std::strcmp(mergeTable[i].sourceFile, gLastTakenRow.sourceFile) != 0) {
            continue;
        }
        resultTable[k] = mergeTable[i];
        gLastTakenRow = mergeTable[i];
        ++k;
    }
}

void listResult() {
    for (int i = 0; i < kResultRows; ++i) {
        const MergeRow& row = resultTable[i];
        std::printf("no:%2d sc:%05d0 name:%12s dt:%8s tm:%8s fname:%s\n", i + 1, row.score,
                    shown(row.name).c_str(), shown(row.date).c_str(), shown(row.time).c_str(),
                    row.sourceFile);
    }
}

// Writes the ranking with CR LF line ends, as the game writes its score files, and as safely:
// a write that fails leaves the file as it was (see machine/files.h). When the file is a
// game's score file, its lock keeps a game from writing it at the same moment; any other file
// gets no lock file beside it. A name that is
// not a regular file, or a file that cannot be written, counts as not written.
bool writeResult(const std::string& name) {
    std::string text;
    for (const MergeRow& row : resultTable) {
        text += formatScoreRow(row.score, row.name, row.date, row.time);
    }
    // A signal during the wait for the lock ends the tool at once; one that comes while the
    // file is written ends it once the file is written.
    GuardedFileLock lock = lockGuardedFile(name, GuardedLock::ExclusiveIfLockFile);
    bool ok = false;
    if (lock.held()) {
        gWriting = 1;
        std::string old;
        const bool present = readGuardedFile(name, wholeForTheTool, old);
        ok = writeGuardedFile(name, text, present ? &old : nullptr) != GuardedWrite::NotWritten;
    }
    unlockGuardedFile(lock);
    gWriting = 0;
    if (gSignalled != 0) endOnSignal();
    return ok;
}

void writeLoop() {
    for (;;) {
        std::string name = askName("\nwrite file name? (null return=exit):");
        if (name.empty()) {
            return;
        }
        if (writeResult(name)) {
            return;
        }
        std::fputs("why?\n", stdout);
    }
}

}  // namespace

void scorecmpCatchSignals() {
    for (int number : {SIGINT, SIGTERM, SIGHUP}) std::signal(number, onSignal);
    // A file past the size limit fails to be written ("why?") instead of killing the tool.
    std::signal(SIGXFSZ, SIG_IGN);
    // The backup of a score file in a folder the player may not write goes to the player's own
    // folder, as the game keeps it.
    const std::string data = xdgDataHome();
    if (!data.empty()) useOwnFolder(data + "/meridoka");
}

int runScorecmp() {
    gMergeRowCount = 0;
    for (MergeRow& row : resultTable) {
        row = MergeRow{};
    }
    std::printf("\x1b[2Jmeridoka score file compare manager version %s\n\n", kToolVersion);
    if (std::optional<int> status = collectFiles()) {
        std::fflush(stdout);
        return *status;
    }
    sortMergeTable();
    mergeRows();
    listResult();
    writeLoop();
    std::fflush(stdout);
    return 0;
}
