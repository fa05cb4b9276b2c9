// The end of a game: the game-over messages, the high-score screen, the name entry for a result
// that enters the ten best, its recording with date and time, and the retry question.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "config/config.h"
#include "config/help.h"
#include "data/bgm.h"
#include "data/effects.h"
#include "flow/flow.h"
#include "machine/machine.h"
#include "rules/game.h"
#include "score/scores.h"
#include "screen/draw.h"
#include "screen/gamescreen.h"
#include "screen/screens.h"

namespace {

constexpr int kNameLength = 12;

// Set by recordScore when the score file could not be written, so that gameOver can say so on
// the high-score screen it draws afterwards. The ranking in memory stays valid either way.
bool gScoreNotSaved = false;
bool gResultKept = false;   // and the result was kept to be ranked at the next start
// The file that stopped the save and what is wrong with it, when no lock could be taken: the
// player (or whoever runs the machine) has to put it right before any copy can save.
std::string gSaveBlocker;
LockProblem gSaveProblem = LockProblem::None;

// What is wrong with the file, in the table's words.
const char* problemWords(LockProblem problem) {
    switch (problem) {
    case LockProblem::NotWritable: return "NOT WRITABLE";
    case LockProblem::NotAFile: return "NOT A FILE";
    case LockProblem::LocksFail: return "NO LOCKS THERE";
    case LockProblem::Missing: return "MISSING";
    case LockProblem::None: break;
    }
    return "";
}

// Row 23 is free on the high-score screen (the prompts use rows 20 to 22), and so is row 24;
// once the ranking is drawn again, row 21 is free too: it names what to fix, the file by its
// own name (cut to the row), as "FIX MERIDOKA.SCR.LOCK: NOT WRITABLE".
void drawScoreNotSavedLine() {
    setTextColour(0xFF, 0x00, 0x00, kTextNormal);
    drawText(5, 23, "SCORE FILE COULD NOT BE SAVED");
    // Kept for a later start, or lost with this run: the player's own folder took nothing.
    drawText(5, 24, gResultKept ? "RESULT KEPT FOR THE NEXT START" : "RESULT COULD NOT BE KEPT");
    if (gSaveProblem == LockProblem::None) return;
    const std::string words = problemWords(gSaveProblem);
    std::string name = gSaveBlocker.substr(gSaveBlocker.rfind('/') + 1);
    const std::size_t room = 40 - 2 - 4 - 2 - words.size();   // "FIX " and ": " in 40 columns
    if (name.size() > room) name.resize(room);
    const std::string line = "FIX " + name + ": " + words;
    setTextColour(0xFF, 0xFF, 0x00, kTextNormal);
    drawText(static_cast<int>((40 - line.size()) / 2), 21, line.c_str());
}

// Another copy of the game has held the score file for a second or two: said on the screen
// while this one waits for it (the screen is drawn again once the result is recorded).
void drawScoreFileBusyLine() {
    setTextColour(0xFF, 0xFF, 0x00, kTextNormal);
    drawText(3, 23, "SCORE FILE IN USE BY ANOTHER COPY");
}

// A clock field as its last two digits: the year within its century (tm_year counts from 1900,
// so 1990 gives 90 and 2024 gives 24); the other fields are two digits already on any real clock.
unsigned twoDigits(int value) { return static_cast<unsigned>((value % 100 + 100) % 100); }

// The ranking as written, for a host that keeps each ranked game's recording with it.
void tellRankingWritten() {
    RankedResult rows[kScoreRows];
    for (int row = 0; row < kScoreRows; ++row) {
        rows[row].points = gScores.rows[row].score * 10;
        std::memcpy(rows[row].date, gScores.rows[row].date, sizeof rows[row].date);
        std::memcpy(rows[row].time, gScores.rows[row].time, sizeof rows[row].time);
    }
    machineRankingWritten(gScoreFilePath.c_str(), rows, kScoreRows);
}

}  // namespace

void enterName(char* name) {
    std::memset(name, ' ', kNameLength);
    name[kNameLength] = '\0';
    int i = 0;

    setTextColour(0x00, 0x55, 0xFF, kTextNormal);
    drawText(5, 20, "YOUR SCORE IS");
    drawNumber(19, 20, gGame.score);
    setTextColour(0xAA, 0x55, 0xFF, kTextNormal);
    drawText(5, 21, "INPUT YOUR NAME:");

    keyboardNameEntry(true);
    for (;;) {
        setTextColour(0xAA, 0x55, 0xFF, kTextNormal);
        drawText(21 + i, 21, "*");
        std::uint8_t code = consoleWaitChar();
        drawText(21 + i, 21, " ");
        if (code >= 'a' && code <= 'z') {
            code = static_cast<std::uint8_t>(code - 'a' + 'A');
        }
        // Only space to "Z" can enter a name: digits, capitals and the punctuation below them.
        if (code >= 0x20 && code <= 0x5A && i < kNameLength) {
            playEffect(kEffectMessage);
            name[i] = static_cast<char>(code);
            ++i;
        }
        if (code == 8 && i > 0) {
            --i;
            name[i] = ' ';
        }
        if (code == 13) {
            keyboardNameEntry(false);
            return;
        }
        setTextColour(0xFF, 0xFF, 0xFF, kTextNormal);
        drawText(21, 21, name);
    }
}

int recordScore() {
    char name[kNameLength + 1];
    enterName(name);

    ScoreEntry entry{};
    entry.score = gGame.score;
    std::memcpy(entry.name, name, sizeof entry.name);
    std::tm now{};
    machineLocalTime(&now);
    std::snprintf(entry.date, sizeof entry.date, "%02u/%02u/%02u", twoDigits(now.tm_year),
                  twoDigits(now.tm_mon + 1), twoDigits(now.tm_mday));
    std::snprintf(entry.time, sizeof entry.time, "%02u:%02u:%02u", twoDigits(now.tm_hour),
                  twoDigits(now.tm_min), twoDigits(now.tm_sec));

    // Only called for a result that beats row 9; should another copy of the game have filled
    // the ten best with better ones meanwhile, nothing is ranked and no row is highlighted.
    const RecordOutcome recorded = recordResult(entry, drawScoreFileBusyLine);
    gScoreNotSaved = !recorded.saved;
    gResultKept = recorded.kept;
    gSaveBlocker = recorded.blocker;
    gSaveProblem = recorded.problem;
    if (recorded.saved && recorded.row >= 0) tellRankingWritten();
    return recorded.row;
}

void resetGameOverState() {
    gScoreNotSaved = false;
    gResultKept = false;
    gSaveBlocker.clear();
    gSaveProblem = LockProblem::None;
}

int gameOver() {
    machineGameEnded(gGame.score * 10);
    playEffect(kEffectGameOver);
    bgmWaitEffect();

    pushHistory("");
    pushHistory("   KEY! ");
    pushHistory(" HIT ANY");
    pushHistory("");
    pushHistory("GAME OVER!");
    consoleWaitChar();

    // Players sharing one score file see each other's results: rank against the file as it is
    // now. A failed re-read leaves the rows it had already replaced, and the game goes on.
    if (gConfig.NETWORK == 1) {
        loadScoreFile(gProgramPath, 0, drawScoreFileBusyLine);
    }

    showHighScores(-1);
    if (gScores.rows[kScoreRows - 1].score < gGame.score) {
        gScoreNotSaved = false;
        int k = recordScore();
        showHighScores(k);
        if (gScoreNotSaved) {
            drawScoreNotSavedLine();
        }
    } else {
        // A result equal to row 9's does not enter the ranking.
        setTextColour(0x00, 0x55, 0xFF, kTextNormal);
        drawText(9, 20, "YOUR SCORE IS");
        drawNumber(23, 20, gGame.score);
    }

    setTextColour(0xFF, 0xFF, 0xFF, kTextNormal);
    drawText(14, 22, "RETRY? (Y/N)");
    // Every other key is ignored, and the prompt is not drawn again.
    for (;;) {
        std::uint8_t key = consoleWaitChar();
        if (key == 'y' || key == 'Y') {
            return 1;
        }
        if (key == 'n' || key == 'N') {
            return 0;
        }
        if (key == 'w' || key == 'W') {
            saveConfiguration();
            return 0;
        }
    }
}
