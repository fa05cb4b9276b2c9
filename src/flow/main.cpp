// The run of the game: the start-up stages in their fixed order, the main loop over games, the
// normal end and the forced exit. Every end of the program goes through machineExit.
#include "flow/flow.h"

#include <cstdio>

#include "config/config.h"
#include "config/datafile.h"
#include "config/help.h"
#include "data/bgm.h"
#include "data/blocks.h"
#include "data/effects.h"
#include "data/graphics.h"
#include "machine/machine.h"
#include "rules/game.h"
#include "score/scores.h"
#include "screen/draw.h"
#include "screen/gamescreen.h"
#include "screen/screens.h"

std::string gProgramPath;

namespace {

// "めりどか Version %s\n"
constexpr const char* kVersionLine = "\x82\xdf\x82\xe8\x82\xc7\x82\xa9 Version %s\n";

void releaseTables() {
    freePatternBank();
    freeBlockTable();
    freeFontBank();
}

// The version line, then the parting words in yellow, and white text again for the shell.
void printFarewell(const char* words) {
    consolePrintf(kVersionLine, kVersion);
    consolePrintf("\x1b[%dm", 33);
    consolePutLine(words);
    consolePrintf("\x1b[%dm", 37);
}

// The three title pictures are only opened here, to see that they are all there before the
// screen turns to graphics. One message stands for any of them; the rest are not tried.
bool titlePicturesPresent() {
    for (const char* name : {"meridoka.r1", "meridoka.g1", "meridoka.b1"}) {
        std::FILE* stream = openDataFile(name, "rb");
        if (stream == nullptr) return false;
        closeDataFile(stream);
    }
    return true;
}

[[noreturn]] void endStartUp() {
    bgmShutdown();
    machineExit(1);
}

}  // namespace

void drainKeys() {
    while (keyWaiting()) readKeyScanCode();
}

void onForcedExit(int) {
    // The sound library goes first, and only once it has been started.
    if (bgmStarted()) bgmShutdown();
    restoreTextConsole();
    releaseTables();
    // "強制終了しました。"
    printFarewell("\x8b\xad\x90\xa7\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42");
    machineExit(255);
}

int meridokaMain(int argc, char** argv) {
    machineSetForcedExitHandler(onForcedExit);
    gProgramPath = machineProgramPath();

    // Nothing is printed before this: the usage pages appear on the console as it was.
    int firstItem = takeConfigNameFromCommandLine(argc, argv);
    consolePrint("\x1b[2J");
    if (loadConfigFile() == 1) machineExit(1);
    applyCommandLineItems(argc, argv, firstItem);
    lowerSpeedMinToSpeed();

    bgmPrintBanner();
    // The first loader that fails ends the start-up; the later ones do not run.
    if (loadEffectFile() == 1) endStartUp();
    if (loadBlockFile() == 1) endStartUp();
    if (loadScoreFile(gProgramPath, 1) == 1) endStartUp();
    machineRankingRead(gScoreFilePath.c_str());
    if (loadCharacterFile() == 1) endStartUp();
    if (loadFontFile() == 1) endStartUp();

    if (gConfig.TITLE == 1) {
        if (!titlePicturesPresent()) {
            consolePutLine("can't open 'meridoka.tit'\n");
            endStartUp();
        }
        consolePrint("\x1b[>1h");
        setTextCursorVisible(0);
        enterGraphicsMode();
        clearScreen();
        // Keys typed during loading do not pass the title, and neither do keys typed while
        // it was being drawn.
        drainKeys();
        showTitle();
        drainKeys();
        readKeyScanCode();
    } else {
        // No key is thrown away here, so one typed during loading passes the next screen.
        consolePrint("\x1b[>1h");
        setTextCursorVisible(0);
        enterGraphicsMode();
    }

    clearScreen();
    showHighScores(-1);
    setTextColour(0xFF, 0, 0, kTextNormal);
    drawText(13, 22, "<HIT ANY KEY>");
    consoleWaitChar();

    do {
        clearHistory();
        startNewGame();
        machineGameStarted(settingsInForce().c_str());
        drawGameScreen();
        // Keys pressed while a block landed and cells cleared are lost, not carried over.
        while (runTurn() == 1) drainKeys();
    } while (gameOver() == 1);

    restoreTextConsole();
    releaseTables();
    // "また遊んでね!"
    printFarewell("\x82\xdc\x82\xbd\x97\x56\x82\xf1\x82\xc5\x82\xcb!");
    bgmShutdown();
    machineExit(0);
}
